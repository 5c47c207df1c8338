/*
 * Writes generated tables as C++ source text. The array methods turn each number into a literal
 * string, then `values` lays the strings out between a declaration line and a closing brace.
 * Floats print with 9 significant digits and doubles with 17, enough for each to read back to the
 * identical value. The writing methods use the handle unchecked, so `ok()` is the test to make
 * before them. `close` reports stream errors and releases the handle, after which the destructor
 * does nothing.
 */
#include "TableWriter.h"

#include <cstring>

namespace tablegen
{

namespace
{
// "%g" may print an integral value without a decimal point ("1"), which with an
// "f" suffix would not be a floating literal; add ".0" in that case.
std::string withDecimalPoint(const char* text)
{
    std::string s(text);
    // Any '.' or exponent keeps the text as is, and 'n' or 'i' leaves "nan" and "inf" alone; only
    // a bare integer like "1" becomes "1.0".
    if (s.find_first_of(".eEni") == std::string::npos)
        s += ".0";
    return s;
}
} // namespace

TableWriter::TableWriter(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}

TableWriter::~TableWriter()
{
    if (file)
        std::fclose(file);
}

std::string TableWriter::formatFloat(float value)
{
    char buffer[48];
    // Nine digits round-trip every float, so 0.1f prints as "0.100000001" and the suffix yields
    // "0.100000001f".
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return withDecimalPoint(buffer) + "f";
}

std::string TableWriter::formatDouble(double value)
{
    char buffer[48];
    // Seventeen significant digits are needed for every double to round-trip.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return withDecimalPoint(buffer);
}

void TableWriter::line(const std::string& text)
{
    std::fputs(text.c_str(), file);
    std::fputc('\n', file);
}

void TableWriter::values(const std::vector<std::string>& items, const char* indent)
{
    // Eight values per line keeps the files readable and diff-friendly.
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i % 8 == 0)
            std::fputs(indent, file);
        std::fputs(items[i].c_str(), file);
        const bool last = i + 1 == items.size();
        if (!last)
            std::fputc(',', file);
        // With 10 items, item 7 ends the first line, and items 8 and 9 share the second, with item
        // 9 taking no comma.
        std::fputc((i % 8 == 7 || last) ? '\n' : ' ', file);
    }
}

void TableWriter::doubleArray(const std::string& declaration, const std::vector<double>& data)
{
    std::vector<std::string> items;
    items.reserve(data.size());
    for (double v : data)
        items.push_back(formatDouble(v));
    line(declaration + " = {");
    values(items, "    ");
    line("};");
}

void TableWriter::floatArray(const std::string& declaration, const std::vector<float>& data)
{
    std::vector<std::string> items;
    items.reserve(data.size());
    for (float v : data)
        items.push_back(formatFloat(v));
    line(declaration + " = {");
    values(items, "    ");
    line("};");
}

void TableWriter::floatMatrix(const std::string& declaration, const std::vector<std::vector<float>>& rows)
{
    line(declaration + " = {");
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        std::vector<std::string> items;
        items.reserve(rows[r].size());
        for (float v : rows[r])
            items.push_back(formatFloat(v));
        line("  {");
        values(items, "    ");
        // Only the last row omits the trailing comma.
        line(r + 1 == rows.size() ? "  }" : "  },");
    }
    line("};");
}

void TableWriter::intMatrix(const std::string& declaration, const std::vector<std::vector<int>>& rows)
{
    line(declaration + " = {");
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        std::string text = "    {";
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            text += (c ? ", " : "") + std::to_string(rows[r][c]);
        text += r + 1 == rows.size() ? "}" : "},";
        line(text);
    }
    line("};");
}

bool TableWriter::close()
{
    if (!file)
        return false;
    // The error flag must be read before `fclose`, since the stream may not be touched afterwards.
    const bool good = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    // Clearing the handle stops the destructor from closing it a second time.
    file = nullptr;
    return good && closed;
}

} // namespace tablegen
