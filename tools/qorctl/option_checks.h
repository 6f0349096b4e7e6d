// Checks of qorctl's option values. Enumerated options take their choices
// from the library's wire tables, so qorctl accepts exactly what the library
// can send; numbers are checked against their range. Each check says what
// is allowed.
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qorctl {

// The texts of a wire table, each once and in table order, without the
// empty text and without those in Leave (values that are no choice here,
// such as "UNKNOWN").
template <size_t N>
std::vector<std::string> Choices(const std::array<std::string_view, N>& Table,
                                 std::initializer_list<std::string_view> Leave = {}) {
  std::vector<std::string> Result;
  for (const std::string_view Text : Table) {
    if (Text.empty()) continue;
    bool Skip = false;
    for (const std::string_view Left : Leave) Skip = Skip || Text == Left;
    for (const std::string& Known : Result) Skip = Skip || Text == Known;
    if (!Skip) Result.emplace_back(Text);
  }
  return Result;
}

// One of Names, compared ignoring case; the value becomes the table's spelling.
CLI::Validator OneOf(std::vector<std::string> Names);

// Numbers: greater than Bound, at least Bound, or within [Low, High].
CLI::Validator Above(double Bound);
CLI::Validator AtLeast(double Bound);
CLI::Validator Within(double Low, double High);

// A generic tick list: numbers of the library's generic ticks, separated by
// commas ("100,233"); empty for none.
CLI::Validator GenericTickList();

// The choices of a help text: "A, B or C".
std::string ChoiceText(const std::vector<std::string>& Names);

}  // namespace qorctl
