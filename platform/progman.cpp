/*
 * Edits and reads PROGMAN.INI through Profile. Each group is a key of the Groups section, and that
 * key's value tells whether the group was shown. A group's items are the keys of a section named
 * after it. Items can be added only to a group already listed, so createProgramGroup must come
 * before createProgramItem.
 */
#include "platform/progman.h"

#include "platform/ini.h"

namespace platform {

namespace {

constexpr std::string_view kGroupsSection = "Groups";

bool fail(Profile& profile, std::string* error) {
  if (error) *error = profile.lastError();
  return false;
}

}  // namespace

bool createProgramGroup(const Root& root, std::string_view name, std::string* error) {
  Profile profile(root);
  IniDocument doc;
  if (!profile.load(kProgmanFileName, doc)) return fail(profile, error);
  // An existing group keeps its value, so a shown group is not reset to 0.
  if (doc.get(kGroupsSection, name)) return true;
  // The name "Groups" is refused because that group's items would land in the list of groups
  // itself.
  if (name.empty() || name == kGroupsSection || !profile.writeString(kProgmanFileName, kGroupsSection, name, "0")) {
    if (error) *error = profile.lastError().empty() ? "no valid group name: " + std::string(name) : profile.lastError();
    return false;
  }
  return true;
}

bool showProgramGroup(const Root& root, std::string_view name, std::string* error) {
  Profile profile(root);
  // The entry is written whether or not the group was created before, so this call also adds the
  // group.
  if (!profile.writeString(kProgmanFileName, kGroupsSection, name, "1")) return fail(profile, error);
  return true;
}

bool createProgramItem(const Root& root, std::string_view group, std::string_view title, std::string_view command,
                       std::string* error) {
  Profile profile(root);
  IniDocument doc;
  if (!profile.load(kProgmanFileName, doc)) return fail(profile, error);
  if (!doc.get(kGroupsSection, group)) {
    if (error) *error = "no program group " + std::string(group);
    return false;
  }
  if (!profile.writeString(kProgmanFileName, group, title, std::string(command))) return fail(profile, error);
  return true;
}

std::vector<ProgramGroup> listProgramGroups(const Root& root, std::string* error) {
  Profile profile(root);
  IniDocument doc;
  std::vector<ProgramGroup> out;
  if (!profile.load(kProgmanFileName, doc)) {
    if (error) *error = profile.lastError();
    return out;
  }
  // Groups come in the order of their keys. Any value but "1" counts as not shown.
  for (const std::string& name : doc.keys(kGroupsSection)) {
    ProgramGroup g;
    g.name = name;
    g.shown = doc.get(kGroupsSection, name).value_or("0") == "1";
    for (const std::string& title : doc.keys(name)) g.items.emplace_back(title, doc.get(name, title).value_or(""));
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace platform
