/*
 * Reads the question fields stored as loose text. It checks a type code, parses the options array
 * from JSON, turns a key into a letter and gives a type its display name. Every function here is
 * pure and takes the stored text as it comes.
 */
#include "rules/question_encoding.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "common/strings.hpp"

namespace taruvo::rules {

bool IsQuestionType(std::string_view code) {
    // Exact, case-sensitive comparison against the known codes.
    for (const char* known : kQuestionTypes)
        if (code == known) return true;
    return false;
}

std::vector<OptionItem> ParseOptions(std::string_view options_text) {
    std::vector<OptionItem> options;
    nlohmann::json parsed = nlohmann::json::parse(options_text, nullptr, false);
    // Parsing with exceptions off marks bad text as discarded; that, or any value other than an
    // array, gives no options.
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    for (const auto& element : parsed) {
        // One non-object element empties the whole result, not just that element.
        if (!element.is_object()) return {};
        OptionItem item;
        for (auto [member, target] : {std::pair{"key", &item.key}, std::pair{"text", &item.text}}) {
            auto it = element.find(member);
            // A missing or null member stays empty: [{"text":"Paris"}] gives one option with an
            // empty key.
            if (it == element.end() || it->is_null()) continue;
            if (!it->is_string()) return {};  // a wrongly typed member spoils the whole text
            *target = it->get<std::string>();
        }
        options.push_back(std::move(item));
    }
    return options;
}

std::string KeyAsLetter(std::string_view key) {
    std::string trimmed = text::trim(key);
    // A lone digit counts from A, so " 2 " trims to "2" and gives "C". Anything else, such as "10"
    // or "b", is upper-cased by Unicode rules.
    if (trimmed.size() == 1 && trimmed[0] >= '0' && trimmed[0] <= '9') return std::string(1, static_cast<char>('A' + (trimmed[0] - '0')));
    return text::unicode_upper(trimmed);
}

std::string mapQuestionTypeDisplay(const std::string& type) {
    // The map's keys are lower-case; the lookup lower-cases the trimmed input before searching.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"pg", "Pilihan ganda"},
        {"pilihan ganda", "Pilihan ganda"},
        {"single_choice", "Pilihan ganda"},
        {"multiple_choice", "Pilihan ganda"},
        {"pgk", "Pilihan ganda kompleks"},
        {"complex", "Pilihan ganda kompleks"},
        {"multiple_choice_multi", "Pilihan ganda kompleks"},
        {"pilihan ganda kompleks", "Pilihan ganda kompleks"},
        {"bs", "Benar salah"},
        {"tf", "Benar salah"},
        {"true_false", "Benar salah"},
        {"benar salah", "Benar salah"},
        {"is", "Isian singkat"},
        {"isian", "Isian singkat"},
        {"short_answer", "Isian singkat"},
        {"isian singkat", "Isian singkat"},
        {"esy", "Esay"},
        {"esay", "Esay"},
        {"essay", "Esay"},
        {"uraian", "Esay"},
        {"jodohkan", "Menjodohkan ke banyak"},
        {"matching", "Menjodohkan ke banyak"},
        {"menjodohkan", "Menjodohkan ke banyak"},
        {"menjodohkan ke banyak", "Menjodohkan ke banyak"},
    };
    std::string normalized = text::to_lower(text::trim(type));
    // A blank or all-space type reads as multiple choice.
    if (normalized.empty()) return "Pilihan ganda";
    auto it = names.find(normalized);
    // Unknown types come back exactly as given, untrimmed: " Quiz " stays " Quiz ".
    return it == names.end() ? type : it->second;
}

}  // namespace taruvo::rules
