// Records read ahead in a second thread: a file whose records all have one length is read by a
// worker into a small ring of blocks while the caller analyses the records before them, so that
// the gathering, loading and copying of records runs beside the caller's work instead of before
// it.
//
// What the caller gets is what the file itself would give, read by read: the same records in
// the same order, the status and why() that end the reading after the records before them, and
// that status again at every later read; read_first starts again from the first record. A limit
// set by limit_records applies to the reads after it, whatever the worker has read already.
// An exception thrown by the file in the worker (std::bad_alloc) is thrown to the caller at the
// read that would have met it, and at every read after it until read_first.
//
// The worker blocks every signal: handlers run in the caller's threads as without it. The
// destructor stops and joins the worker, also while it waits for room in the ring.
#ifndef MEDREFS_ENGINE_READ_AHEAD_H_
#define MEDREFS_ENGINE_READ_AHEAD_H_

#include <cstddef>
#include <memory>

#include "engine/record_file_engine.h"

namespace medrefs::engine {

struct ReadAheadOptions {
  // The ring: blocks of at most block_bytes of records each (one record at least). A worker
  // that finds it full waits until half of it is free again.
  std::size_t block_bytes = 128 * 1024;
  std::size_t blocks = 8;
};

// Wraps file, every record of which is record_length bytes long (read whole, no limit set on
// it). From here on only the returned file reads file; the two must not be read side by side.
// When no thread can be started, the reads are made in the caller's thread, with the same
// outcome.
std::unique_ptr<EngineRecordFile> make_read_ahead(std::unique_ptr<EngineRecordFile> file,
                                                  std::size_t record_length,
                                                  const ReadAheadOptions& options = {});

// True when the process may run on two processors or more: only then does reading ahead pay.
bool read_ahead_helps();

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_READ_AHEAD_H_
