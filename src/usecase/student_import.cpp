/*
 * Turns spreadsheet rows into student records. detectStudentHeaders scans the first ten rows,
 * normalising each cell with normalizeStudentHeader and classifying it with
 * matchStudentColumnType, and keeps the row that claims the most column types. Without a
 * qualifying row, it falls back to the template's fixed positions. parseStudentRows then reads
 * every row after the heading through the resulting column map, trimming cells and filling empty
 * fields with defaults. Each column map starts with all nine data types at -1, so the lookups by
 * at() in parseStudentRows always find their key.
 */
#include "usecase/student_import.hpp"

#include <array>
#include <cctype>
#include <optional>

#include <utf8proc.h>

#include "common/strings.hpp"

namespace taruvo::usecase {

namespace {

// The nine types every column map holds; empty_column_map seeds each of them with -1.
constexpr std::array<const char*, 9> kDataColumns = {"username", "name",   "class", "session", "password",
                                                     "school",   "cabang", "gender", "nisn"};
constexpr size_t kHeadingSearchRows = 10;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (contains(text, part)) return true;
    return false;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (text == word) return true;
    return false;
}

bool is_space(utf8proc_int32_t c) {
    // ASCII blanks, the tab-to-carriage-return range, NEL and no-break space are caught directly;
    // utf8proc's space, line and paragraph separator categories cover the rest.
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0) return true;
    auto category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool is_letter_or_digit(utf8proc_int32_t c) {
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

StudentColumnMap empty_column_map() {
    StudentColumnMap columns;
    for (const char* type : kDataColumns) columns[type] = -1;
    return columns;
}

// A running number: an integer (sign allowed) written with fewer than four
// characters, as in "1" or "12"; a user name like 1001 has four.
bool is_running_number(std::string_view cell) {
    std::string_view value = text::trim_view(cell);
    // Four or more characters count as data, so a first cell of "1001" is read as a user name and
    // not as a row counter.
    if (value.empty() || value.size() >= 4) return false;
    size_t start = (value[0] == '+' || value[0] == '-') ? 1 : 0;
    if (start == value.size()) return false;
    for (size_t i = start; i < value.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    return true;
}

StudentColumnMap positional_columns(const SheetRows& rows) {
    int shift = 0;
    // When the first row has at least two cells and its first one looks like a counter, such as
    // "1", every template column moves one to the right: username at 1, name at 2, up to cabang at
    // 7. Gender and nisn stay at -1 in this layout.
    if (!rows.empty() && rows[0].size() > 1 && is_running_number(rows[0][0])) shift = 1;
    StudentColumnMap columns = empty_column_map();
    const std::array<const char*, 7> order = {"username", "name", "class", "session", "password", "school", "cabang"};
    for (size_t i = 0; i < order.size(); ++i) columns[order[i]] = static_cast<int>(i) + shift;
    return columns;
}

std::string cell(const std::vector<std::string>& row, int index) {
    // A negative index stands for a missing column; it reads as empty, as does a cell past the end
    // of a short row.
    if (index < 0 || static_cast<size_t>(index) >= row.size()) return {};
    return text::trim(row[static_cast<size_t>(index)]);
}

std::string normalize_gender(const std::string& value) {
    std::string upper = text::unicode_upper(value);
    // Only the first byte of the upper-cased value decides: "laki-laki" gives "L" and "Perempuan"
    // gives "P". Anything else is returned as it was given, not upper-cased.
    if (upper.empty()) return value;
    switch (upper[0]) {
        case 'L':
            return "L";
        case 'P':
        case 'W':  // wanita
            return "P";
        default:
            return value;
    }
}

std::string or_default(std::string value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string normalizeStudentHeader(std::string_view heading) {
    std::string lowered;
    lowered.reserve(heading.size());
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(heading.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(heading.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t read = utf8proc_iterate(at, left, &c);
        // An undecodable byte becomes a space and is stepped over on its own, so the rest of the
        // heading is still read.
        if (read <= 0) {  // not UTF-8: neither letter nor digit
            c = ' ';
            read = 1;
        }
        at += read;
        left -= read;
        // Punctuation turns into spaces as well: "NIS / No. Peserta*" becomes "nis no peserta"
        // once the runs are collapsed below.
        if (is_space(c) || !is_letter_or_digit(c)) {
            lowered += ' ';
            continue;
        }
        utf8proc_uint8_t encoded[4];
        utf8proc_ssize_t size = utf8proc_encode_char(utf8proc_tolower(c), encoded);
        lowered.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
    }
    // One space between words, none at either end.
    std::string normalized;
    for (char c : lowered) {
        // Skips a space at the start or after another space, so only a single trailing space can
        // remain; the next line removes it.
        if (c == ' ' && (normalized.empty() || normalized.back() == ' ')) continue;
        normalized += c;
    }
    if (!normalized.empty() && normalized.back() == ' ') normalized.pop_back();
    return normalized;
}

std::string matchStudentColumnType(std::string_view h) {
    // The order of the tests matters, because the broad substring checks further down would
    // otherwise claim headings meant for earlier types. For example, "nama sekolah" meets
    // "sekolah" before "nama", and "nisn" is tested before the bare "nis" of the username check.
    // "pass" counts only as the whole heading or as a word at either end, while "pin" matches
    // anywhere.
    if (contains_any(h, {"password", "sandi"}) || h == "pass" || h.starts_with("pass ") || h.ends_with(" pass") ||
        contains_any(h, {"pin", "kode akses"}))
        return "password";
    if (contains_any(h, {"kelas", "rombel", "tingkat", "jurusan"}) || h == "class") return "class";
    if (contains_any(h, {"sesi", "session", "gelombang", "kelompok"})) return "session";
    if (contains(h, "kelamin") || is_one_of(h, {"jk", "gender", "sex", "lp", "l p"})) return "gender";
    if (contains(h, "nisn")) return "nisn";
    if (contains_any(h, {"sekolah", "school", "madrasah", "instansi"})) return "school";
    if (contains_any(h, {"cabang", "wilayah", "kabupaten", "rayon"})) return "cabang";
    if (contains(h, "username")) return "username";
    if (contains_any(h, {"nama", "name"})) return "name";
    if (contains_any(h, {"nis", "user", "peserta", "ujian", "login", "id"})) return "username";
    // Only exact words give "no", which lets detectStudentHeaders pass over a numbering column
    // without claiming it.
    if (is_one_of(h, {"no", "nomor", "num", "number"})) return "no";
    return "";
}

StudentHeaderLayout detectStudentHeaders(const SheetRows& rows) {
    std::optional<StudentHeaderLayout> best;
    int best_claims = 0;
    for (size_t r = 0; r < rows.size() && r < kHeadingSearchRows; ++r) {
        StudentColumnMap columns = empty_column_map();
        int claims = 0;
        bool names_a_login = false;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            std::string type = matchStudentColumnType(normalizeStudentHeader(rows[r][c]));
            if (type.empty() || type == "no") continue;
            auto column = columns.find(type);
            // A second column of the same type is ignored and does not add to the row's claims.
            if (column->second != -1) continue;  // the leftmost column of a type wins
            column->second = static_cast<int>(c);
            ++claims;
            if (type == "username" || type == "nisn") names_a_login = true;
        }
        // A row qualifies with two claimed types, or with one when that type is username or nisn;
        // a row whose only match is "Nama" does not qualify.
        const bool qualifies = claims >= 2 || (claims >= 1 && names_a_login);
        if (qualifies && claims > best_claims) {  // on equal counts the earlier row stays
            best_claims = claims;
            // Data starts on the row after the heading, at index r + 1.
            best = StudentHeaderLayout{std::move(columns), r + 1};
        }
    }
    if (best) return std::move(*best);
    // Without a heading row, data starts at row 0, so the first row is read as a student.
    return StudentHeaderLayout{positional_columns(rows), 0};
}

std::vector<repository::User> parseStudentRows(const SheetRows& rows, const StudentDefaults& defaults) {
    const StudentHeaderLayout layout = detectStudentHeaders(rows);
    const auto column = [&](const char* type) { return layout.columns.at(type); };
    const int username_at = column("username"), name_at = column("name"), class_at = column("class"),
              session_at = column("session"), password_at = column("password"), school_at = column("school"),
              cabang_at = column("cabang"), gender_at = column("gender"), nisn_at = column("nisn");

    std::vector<repository::User> students;
    for (size_t r = layout.first_data_row; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.empty()) continue;
        repository::User student;
        student.Username = cell(row, username_at);
        std::string nisn = cell(row, nisn_at);
        // The NISN stands in for a missing user name; a row with neither is skipped.
        if (student.Username.empty()) student.Username = nisn;
        if (student.Username.empty()) continue;
        student.FullName = or_default(cell(row, name_at), student.Username);
        student.Gender = normalize_gender(cell(row, gender_at));
        student.ClassName = or_default(cell(row, class_at), "Umum");
        student.SessionGroup = or_default(cell(row, session_at), "Sesi 1");
        student.Password = or_default(cell(row, password_at), defaults.password);
        student.School = or_default(cell(row, school_at), defaults.school);
        student.Cabang = or_default(cell(row, cabang_at), "Pusat / Wilayah");
        // The user name in turn fills a missing NISN, so every returned student has both fields
        // set.
        student.NISN = or_default(std::move(nisn), student.Username);
        student.Role = "student";
        students.push_back(std::move(student));
    }
    return students;
}

}  // namespace taruvo::usecase
