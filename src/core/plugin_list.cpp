/*
 * Looks up catalogue entries by linear search in the order they were added, giving the first match
 * or null; the pointer holds until the next Add or Clear.
 */
#include "core/plugin_list.h"

#include "base/text.h"

const PLUGLIST_ELEM* TZN_PluginList::FindByClassName(std::string_view class_name) const {
  for (const PLUGLIST_ELEM& entry : entries_) {
    if (kd::EqualIgnoringCase(entry.cname, class_name)) return &entry;
  }
  return nullptr;
}

const PLUGLIST_ELEM* TZN_PluginList::FindByClassNameAndUID(std::string_view class_name, uint32_t uid) const {
  for (const PLUGLIST_ELEM& entry : entries_) {
    if (entry.cuid == uid && kd::EqualIgnoringCase(entry.cname, class_name)) return &entry;
  }
  return nullptr;
}
