// Writes constant C++ arrays whose printed values read back to the very same
// float or double, so the generated sources carry the generator's exact numbers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tablegen
{

class TableWriter
{
public:
    explicit TableWriter(const std::string& path);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    bool ok() const { return file != nullptr; }
    void line(const std::string& text);
    void doubleArray(const std::string& declaration, const std::vector<double>& values);
    void floatArray(const std::string& declaration, const std::vector<float>& values);
    void floatMatrix(const std::string& declaration, const std::vector<std::vector<float>>& rows);
    void intMatrix(const std::string& declaration, const std::vector<std::vector<int>>& rows);
    bool close();

    static std::string formatFloat(float value);
    static std::string formatDouble(double value);

private:
    void values(const std::vector<std::string>& items, const char* indent);
    FILE* file = nullptr;
};

} // namespace tablegen
