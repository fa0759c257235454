#pragma once
// Lists of records as the API writes them.
#include <vector>

#include "common/json.hpp"

namespace taruvo::http {

// Each item through to_json, as a JSON array (also when empty).
template <typename T, typename F>
ordered_json ListOf(const std::vector<T>& items, F&& to_json) {
    ordered_json list = ordered_json::array();
    for (const auto& item : items) list.push_back(to_json(item));
    return list;
}

// The same, but an empty list is written as null, as most clients of the
// administrator's views expect.
template <typename T, typename F>
ordered_json ListOrNull(const std::vector<T>& items, F&& to_json) {
    if (items.empty()) return nullptr;
    return ListOf(items, to_json);
}

}  // namespace taruvo::http
