#include "rules/answer_match.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/space.hpp"
#include "common/strings.hpp"

namespace taruvo::rules {

namespace {

// Answers and keys are typed by people in any script: upper-casing and
// comparing without regard to case follow Unicode rules.
std::string upper(std::string_view s) { return text::unicode_upper(s); }

bool equal_ignoring_case(std::string_view a, std::string_view b) { return text::unicode_iequals(a, b); }

// Without white space at either end, and every white space character inside
// read as a plain blank: a no-break space from Word or a phone keyboard
// ("Jakarta\u00a0", "Jawa\u00a0Barat") must not make a right answer wrong.
std::string plain_blanks(std::string_view s) {
    std::string_view trimmed = text::trimSpace(s);
    std::string out;
    out.reserve(trimmed.size());
    for (size_t at = 0; at < trimmed.size();) {
        size_t length = text::spaceAt(trimmed, at);
        if (length == 0) {
            out.push_back(trimmed[at++]);
            continue;
        }
        out.push_back(' ');
        at += length;
    }
    return out;
}

// "B", "1", "TRUE" are true; "S", "0", "FALSE" are false; others stay.
std::string truth(const std::string& token) {
    if (token == "B" || token == "1" || token == "TRUE") return "Y";
    if (token == "S" || token == "0" || token == "FALSE") return "N";
    return token;
}

// A single digit stands for the letter 'A' + digit.
std::string normalize_part(std::string_view part) {
    std::string p = upper(text::trimSpace(part));
    if (p.size() == 1 && p[0] >= '0' && p[0] <= '9') p = std::string(1, static_cast<char>('A' + (p[0] - '0')));
    return p;
}

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Object answers: matching pairs ({"A1":"B2"} against A1-B2) or statement
// truth values ({"0":"Y"} against B).
std::optional<bool> match_object(std::string_view answer, std::string_view key) {
    if (!answer.starts_with('{') || !answer.ends_with('}')) return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty()) return std::nullopt;
    std::map<std::string, std::string> members;
    for (const auto& [name, value] : parsed.items()) {
        if (!value.is_string()) return std::nullopt;
        members[name] = value.get<std::string>();
    }

    if (key.find('-') != std::string_view::npos) {
        std::map<std::string, std::string> pairs;
        for (const std::string& part : text::split(key, ',')) {
            auto pieces = text::split(text::trimSpace(part), '-');
            if (pieces.size() != 2) continue;
            pairs[upper(text::trimSpace(pieces[0]))] = upper(text::trimSpace(pieces[1]));
        }
        if (!pairs.empty() && pairs.size() == members.size()) {
            bool all = true;
            for (const auto& [left, right] : pairs) {
                auto it = members.find(left);
                if (it == members.end() || !equal_ignoring_case(it->second, right)) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
    }

    auto parts = text::split(key, ',');
    if (parts.size() == members.size()) {
        bool all = true;
        for (size_t i = 0; i < parts.size(); ++i) {
            auto it = members.find(std::to_string(i));
            if (it == members.end() ||
                truth(upper(text::trimSpace(parts[i]))) != truth(upper(text::trimSpace(it->second)))) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return std::nullopt;  // carry on with the general rules
}

}  // namespace

bool IsEssayType(std::string_view question_type) {
    std::string type = text::to_lower(question_type);
    return type == "esy" || type == "essay";
}

bool checkAnswerMatch(std::string_view selected, std::string_view key_text) {
    std::string answer = plain_blanks(selected);
    std::string key = plain_blanks(key_text);
    if (answer.empty() || key.empty()) return false;
    if (equal_ignoring_case(answer, key)) return true;

    if (auto object = match_object(answer, key)) return *object;

    if (answer.size() == 1 && key.size() == 1) {
        char a = upper(answer)[0];
        char k = upper(key)[0];
        if (is_letter(a) && is_digit(k)) return a == k + 17;
        if (is_digit(a) && is_letter(k)) return k == a + 17;
    }

    auto answer_parts = text::split(answer, ',');
    auto key_parts = text::split(key, ',');
    if (answer_parts.size() == key_parts.size() && answer_parts.size() > 1) {
        std::set<std::string> answer_set, key_set;
        for (const auto& p : answer_parts) answer_set.insert(normalize_part(p));
        for (const auto& p : key_parts) key_set.insert(normalize_part(p));
        if (answer_set.size() != key_set.size()) return false;
        for (const auto& p : answer_set)
            if (!key_set.contains(p)) return false;
        return true;
    }
    return false;
}

}  // namespace taruvo::rules
