/*
 * Copies a JSON schema recursively, dropping some members and filling in an empty "properties"
 * where it is missing. cleanSchema handles an absent or non-object schema itself and leaves the
 * rest to CleanObject, which does not change its input.
 */
#include "agent/schema.h"

namespace kelvra::agent {
namespace {

Json CleanObject(const Json& schema) {
  Json out = Json::object();
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    const std::string& key = it.key();
    if (key == "$id" || key == "$schema" || key == "additionalProperties") continue;
    if (key == "properties") {
      Json properties = Json::object();
      if (it->is_object()) {
        for (auto p = it->begin(); p != it->end(); ++p) {
          // The keys here are argument names, not schema keywords, so an argument called "$id" is
          // kept.
          if (p->is_object()) properties[p.key()] = CleanObject(*p);
        }
      }
      out[key] = std::move(properties);
    } else if (it->is_object()) {
      out[key] = CleanObject(*it);
    } else {
      out[key] = *it;
    }
  }
  if (!out.contains("properties")) out["properties"] = Json::object();
  return out;
}

}  // namespace

Json cleanSchema(const std::optional<Json>& schema) {
  if (!schema || !schema->is_object())
    return Json{{"type", "object"}, {"properties", Json::object()}};
  return CleanObject(*schema);
}

}  // namespace kelvra::agent
