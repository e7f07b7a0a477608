// Runs a built program as a child process with the given standard input, and collects what it
// wrote and how it ended.
#ifndef MEDREFS_TESTS_SUPPORT_PROCESS_H_
#define MEDREFS_TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

namespace medrefs {

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// argv[0] is the program's path. The child runs in directory cwd (when not empty), with its
// standard input fed from input and then closed.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd = "");

// As run_process with an empty input, but the child's standard output is out_fd, or closed
// when out_fd is -1; result.out stays empty.
ProcessResult run_process_with_output(const std::vector<std::string>& argv, int out_fd,
                                      const std::string& cwd = "");

// A fresh empty directory for one test, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  // Writes the file name (a path below the folder), making the folders on its way.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Makes the data base path (a path below dir, its folders made) of the commands, one record
// each, with the built medrefs-db at medrefs_db, as a user makes one. The listing is removed
// after, so that it is no file of the production.
void make_database_with_tool(const std::string& medrefs_db, const TempDir& dir,
                             const std::string& path, const std::vector<std::string>& commands);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_PROCESS_H_
