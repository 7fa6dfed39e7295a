#include "platform/progman.h"

#include "platform/ini.h"

namespace platform {

namespace {

constexpr std::string_view groups_section = "Groups";

bool fail(Profile& profile, std::string* error) {
  if (error) *error = profile.last_error();
  return false;
}

}  // namespace

bool create_program_group(const Root& root, std::string_view name, std::string* error) {
  Profile profile(root);
  IniDocument doc;
  if (!profile.load(progman_file_name, doc)) return fail(profile, error);
  if (doc.get(groups_section, name)) return true;
  if (name.empty() || name == groups_section || !profile.write_string(progman_file_name, groups_section, name, "0")) {
    if (error)
      *error = profile.last_error().empty() ? "no valid group name: " + std::string(name) : profile.last_error();
    return false;
  }
  return true;
}

bool show_program_group(const Root& root, std::string_view name, std::string* error) {
  Profile profile(root);
  if (!profile.write_string(progman_file_name, groups_section, name, "1")) return fail(profile, error);
  return true;
}

bool create_program_item(const Root& root, std::string_view group, std::string_view title, std::string_view command,
                         std::string* error) {
  Profile profile(root);
  IniDocument doc;
  if (!profile.load(progman_file_name, doc)) return fail(profile, error);
  if (!doc.get(groups_section, group)) {
    if (error) *error = "no program group " + std::string(group);
    return false;
  }
  if (!profile.write_string(progman_file_name, group, title, std::string(command))) return fail(profile, error);
  return true;
}

std::vector<ProgramGroup> list_program_groups(const Root& root, std::string* error) {
  Profile profile(root);
  IniDocument doc;
  std::vector<ProgramGroup> out;
  if (!profile.load(progman_file_name, doc)) {
    if (error) *error = profile.last_error();
    return out;
  }
  for (const std::string& name : doc.keys(groups_section)) {
    ProgramGroup g;
    g.name = name;
    g.shown = doc.get(groups_section, name).value_or("0") == "1";
    for (const std::string& title : doc.keys(name)) g.items.emplace_back(title, doc.get(name, title).value_or(""));
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace platform
