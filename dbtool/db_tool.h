// The commands of medrefs-db that read a data base file: stat, dump and list. Each takes the
// file's path as given, writes its result to out and any failure to err, and returns the exit
// status: 0, or 1 after a message on err naming the file, the status number and its meaning.
#ifndef MEDREFS_DBTOOL_DB_TOOL_H_
#define MEDREFS_DBTOOL_DB_TOOL_H_

#include <ostream>
#include <string>

namespace medrefs {

// The header (format, version, page size, lengths, counts, flags, compression, the owner and
// whether its name is needed, the cipher of encrypted pages, every key and its segments),
// then whether the engine reads every record, and if not, why. 1 when it does not.
int run_stat_command(const std::string& path, std::ostream& out, std::ostream& err);

// Every record in key-0 order, whole, one line of lower-case hexadecimal each.
int run_dump_command(const std::string& path, std::ostream& out, std::ostream& err);

// For a script data base: each record's 100-byte command text at offset 21, trailing blanks
// dropped, one a line.
int run_list_command(const std::string& path, std::ostream& out, std::ostream& err);

// dump and list of an owner file, opened with the owner name the user gave (empty: none). The
// name is never written anywhere.
int run_dump_command_with_owner(const std::string& path, const std::string& owner_name,
                                std::ostream& out, std::ostream& err);
int run_list_command_with_owner(const std::string& path, const std::string& owner_name,
                                std::ostream& out, std::ostream& err);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_DB_TOOL_H_
