#pragma once
// How root changes the Mac's admin group, the same for the daemon and the set-up worker: the
// directory's group tool adds the account or takes it out, then the directory's cache is flushed
// so that every program sees the change at once.
//
//   for (auto& command : AdminGroup::setAdmin("anna", true)) run(command);
//
// The commands name their tools by Mac path; the caller puts them below its root and runs them
// with no shell. The account name is one argument whatever it holds, but a name that begins with
// "-" would read as an option: callers pass only names they have checked.

#include <string>
#include <vector>

namespace quindle::AdminGroup {

/// The commands, in order, that make `account` an administrator (`on`) or a standard account:
/// `groupEdit`, then `flushCache`.
std::vector<std::vector<std::string>> setAdmin(const std::string& account, bool on);

/// The group tool's change alone, for a caller that flushes the cache once after several changes.
std::vector<std::string> groupEdit(const std::string& account, bool on);

/// The directory's one call that takes every account of the list out of the group's member
/// names: a single write of the group record, however long the list.
std::vector<std::string> removeMembers(const std::vector<std::string>& accounts);

/// The same for members named by their generated ids, which the directory counts as members
/// too (the group tool adds both).
std::vector<std::string> removeMemberIDs(const std::vector<std::string>& generatedIDs);

/// The directory's one call that makes `accounts` the group's member names, all it holds:
/// for a member that no tool may be given by name. No names: the names are all taken out.
std::vector<std::string> setMembers(const std::vector<std::string>& accounts);

/// The flush of the directory's cache that makes changes to accounts and groups seen at once.
std::vector<std::string> flushCache();

}  // namespace quindle::AdminGroup
