// Shared fakes and helpers for the tests.
