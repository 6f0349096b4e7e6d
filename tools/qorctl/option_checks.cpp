/*
 * Builds the CLI11 validators that vet option text, along with the wording of their errors. Each
 * factory returns a validator whose function receives the text by reference and returns an empty
 * string to accept it or a message to refuse it. The numeric factories differ only in the
 * predicate and rule text passed to NumberCheck, while the name and tick checks share ChoiceText.
 * Lambdas capture by value, so a validator can outlive the call that made it.
 */
#include "option_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "model/QorSocketAPI_const.h"

namespace qorctl {

namespace {

// The whole text as a finite number; false for anything else.
bool NumberOf(const std::string& Text, double& Value) {
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Value);
  // The end check refuses trailing text such as "10x"; isfinite is needed because from_chars also
  // parses "inf" and "nan".
  return Result.ec == std::errc() && Result.ptr == End && std::isfinite(Value);
}

// Bounds print as they were written (0, 65535), not in full double digits.
std::string BoundText(double Bound) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.15g", Bound);
  return Text;
}

CLI::Validator NumberCheck(std::string Rule, std::function<bool(double)> Holds) {
  return CLI::Validator(
      [Rule, Holds](std::string& Text) -> std::string {
        double Value = 0;
        if (NumberOf(Text, Value) && Holds(Value)) return {};
        return "\"" + Text + "\" is not " + Rule;
      },
      Rule);
}

}  // namespace

std::string ChoiceText(const std::vector<std::string>& Names) {
  std::string Text;
  for (size_t I = 0; I < Names.size(); ++I) {
    // Three names give "A, B or C", two give "A or B".
    if (I > 0) Text += I + 1 == Names.size() ? " or " : ", ";
    Text += Names[I];
  }
  return Text;
}

CLI::Validator OneOf(std::vector<std::string> Names) {
  const std::string Allowed = ChoiceText(Names);
  return CLI::Validator(
      [Names, Allowed](std::string& Text) -> std::string {
        for (const std::string& Name : Names)
          if (qor::SameTextAscii(Name, Text)) {
            // Matching ignores ASCII case, so the listed spelling replaces what was typed.
            Text = Name;
            return {};
          }
        return "\"" + Text + "\" is not one of " + Allowed;
      },
      "one of " + Allowed);
}

CLI::Validator Above(double Bound) {
  return NumberCheck("a number greater than " + BoundText(Bound),
                     [Bound](double Value) { return Value > Bound; });
}

CLI::Validator AtLeast(double Bound) {
  return NumberCheck("a number of at least " + BoundText(Bound),
                     [Bound](double Value) { return Value >= Bound; });
}

CLI::Validator Within(double Low, double High) {
  return NumberCheck("a number from " + BoundText(Low) + " to " + BoundText(High),
                     [Low, High](double Value) { return Value >= Low && Value <= High; });
}

CLI::Validator GenericTickList() {
  std::vector<std::string> Numbers;
  for (const int32_t Number : qor::GenericTickNumbers) Numbers.push_back(std::to_string(Number));
  const std::string Allowed = ChoiceText(Numbers);
  return CLI::Validator(
      [Numbers, Allowed](std::string& Text) -> std::string {
        size_t From = 0;
        while (From <= Text.size()) {
          // Without a further comma, find returns npos; clamping it to the size makes From end at
          // size + 1, which stops the loop.
          const size_t Comma = std::min(Text.find(',', From), Text.size());
          const std::string Item = Text.substr(From, Comma - From);
          // Empty items pass, so "" and doubled commas are accepted; others must match exactly, so
          // a space after a comma is refused.
          if (!Item.empty() && std::find(Numbers.begin(), Numbers.end(), Item) == Numbers.end())
            return "generic tick \"" + Item + "\" is not one of " + Allowed;
          From = Comma + 1;
        }
        return {};
      },
      "generic ticks among " + Allowed);
}

}  // namespace qorctl
