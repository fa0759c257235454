/*
 * Builds the student import workbook with libxlsxwriter. BuildStudentTemplate settles the school
 * name and passes xlsx::WriteWorkbook a callback that fills the workbook it is handed.
 * fill_template adds one sheet, sets the column widths and writes the heading row from kColumns,
 * then writes one row for each entry of kSamples. The column table and the sample values line up
 * by position, so the two have to change together. check turns every libxlsxwriter return code
 * into a Status, and the first failure ends the fill.
 */
#include "usecase/student_template.hpp"

#include <array>

#include <xlsxwriter.h>

#include "common/xlsx_writer.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kSheetName = "Data Siswa";
constexpr const char* kFallbackSchool = "SMK / SMA Negeri Indonesia";
constexpr const char* kFont = "Calibri";

// One template column: its width in character units, the heading text, and how its data cells are
// aligned.
struct Column {
    double width;
    const char* heading;
    bool centred;  // data cells centred; otherwise left
};

// Each heading normalises to a type that matchStudentColumnType recognises, for example "Jenis
// Kelamin (L/P)" becomes "jenis kelamin l p", which is gender. This order is also the order of the
// values in every sample row.
constexpr std::array<Column, 9> kColumns{{
    {20, "NIS / No. Peserta*", true},
    {32, "Nama Lengkap Siswa*", false},
    {18, "Jenis Kelamin (L/P)", true},
    {18, "NISN", true},
    {18, "Kelas*", true},
    {14, "Sesi", true},
    {16, "Password", true},
    {32, "Nama Sekolah", false},
    {24, "Kabupaten / Wilayah", false},
}};

// The per-student values of a sample row; password and school come from
// the settings.
struct SampleStudent {
    const char* nis;
    const char* name;
    const char* gender;
    const char* nisn;
    const char* class_name;
    const char* session;
};

constexpr std::array<SampleStudent, 4> kSamples{{
    {"1001", "Ahmad Fauzi", "L", "0071234501", "XII IPA 1", "Sesi 1"},
    {"1002", "Budi Santoso", "L", "0071234502", "XII IPA 1", "Sesi 1"},
    {"1003", "Citra Lestari", "P", "0071234503", "XII IPA 2", "Sesi 2"},
    {"1004", "Dewi Anggraini", "P", "0071234504", "XII IPS 1", "Sesi 1"},
}};
constexpr const char* kSampleRegion = "Kota Semarang";

constexpr double kHeadingHeight = 28;
constexpr double kDataHeight = 20;

// Each format is added to the workbook once and shared by every cell that uses it; the heading has
// white bold text on a solid fill and wraps.
lxw_format* heading_format(lxw_workbook* workbook) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_bold(format);
    format_set_font_name(format, kFont);
    format_set_font_size(format, 11);
    format_set_font_color(format, 0xFFFFFF);
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, 0x1E40AF);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(format);
    format_set_border(format, LXW_BORDER_THIN);
    format_set_border_color(format, 0xD1D5DB);
    return format;
}

lxw_format* data_format(lxw_workbook* workbook, bool centred) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, kFont);
    format_set_font_size(format, 10);
    format_set_align(format, centred ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_border(format, LXW_BORDER_THIN);
    format_set_border_color(format, 0xE5E7EB);
    return format;
}

// Turns a libxlsxwriter error code into a failed Status that carries the library's own message;
// LXW_NO_ERROR gives success.
Status check(lxw_error error) {
    if (error != LXW_NO_ERROR) return fail(Error::internal(lxw_strerror(error)));
    return {};
}

Status fill_template(lxw_workbook* workbook, const std::string& password, const std::string& school) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, kSheetName);
    if (!sheet) return fail(Error::internal("gagal menambahkan lembar kerja"));
    lxw_format* heading = heading_format(workbook);
    lxw_format* centred = data_format(workbook, true);
    lxw_format* left = data_format(workbook, false);

    // The format passed to worksheet_set_column is null, so that call changes only the width; the
    // heading cell gets its own format.
    for (lxw_col_t col = 0; col < kColumns.size(); ++col) {
        const Column& column = kColumns[col];
        if (auto set = check(worksheet_set_column(sheet, col, col, column.width, nullptr)); !set) return set;
        if (auto written = check(worksheet_write_string(sheet, 0, col, column.heading, heading)); !written)
            return written;
    }
    // The taller heading row leaves room for wrapped heading text.
    if (auto set = check(worksheet_set_row(sheet, 0, kHeadingHeight, nullptr)); !set) return set;

    for (lxw_row_t row = 1; row <= kSamples.size(); ++row) {
        const SampleStudent& sample = kSamples[row - 1];
        // The password and school are the same in every sample row. Their c_str pointers stay
        // valid because both strings outlive the loop.
        const std::array<const char*, 9> values{sample.nis,    sample.name,     sample.gender,
                                                sample.nisn,   sample.class_name, sample.session,
                                                password.c_str(), school.c_str(), kSampleRegion};
        if (auto set = check(worksheet_set_row(sheet, row, kDataHeight, nullptr)); !set) return set;
        for (lxw_col_t col = 0; col < values.size(); ++col) {
            // Alignment follows the column, not the value written.
            lxw_format* format = kColumns[col].centred ? centred : left;
            if (auto written = check(worksheet_write_string(sheet, row, col, values[col], format)); !written)
                return written;
        }
    }
    return {};
}

}  // namespace

Result<std::string> BuildStudentTemplate(const std::string& default_password, const std::string& school_name) {
    // An empty school name falls back to a general school name before it reaches any sample row.
    const std::string school = school_name.empty() ? kFallbackSchool : school_name;
    return xlsx::WriteWorkbook(
        [&](lxw_workbook* workbook) { return fill_template(workbook, default_password, school); });
}

}  // namespace taruvo::usecase
