/*
 * Derives from an order's terms the facts that other code must agree on, such as contract id,
 * multiplier, currency and position key, with fallbacks for what the client left out.
 */
#include "order_book.h"

#include <charconv>

#include "market.h"
#include "session.h"
#include "text.h"

namespace qorsim {

namespace {

// Options without a multiplier of their own.
constexpr double OptionMultiplier = 100;

}  // namespace

int64_t ContractIdOf(std::string_view Symbol, std::string_view SecType, std::string_view Expiry,
                     double Strike, std::string_view Right, std::string_view Currency) {
  std::string Key(Symbol);
  Key.append("|").append(SecType).append("|").append(Expiry).append("|");
  Key.append(Fixed2(Strike)).append("|").append(Right).append("|").append(Currency);
  // Ids fall between 100000 and 999999, so different contracts can share one; changing the key's
  // layout changes the ids.
  return 100000 + static_cast<int64_t>(Fnv1a(Key) % 900000);
}

int64_t ContractIdOf(const TTerms& T) {
  if (T.ConId > 0) return T.ConId;
  return ContractIdOf(T.Symbol, T.SecType, T.Expiry, T.Strike, T.Right, T.Currency);
}

bool IsOption(const TTerms& T) { return T.SecType == "OPT" || T.SecType == "FOP"; }

double MultiplierOf(const TTerms& T) {
  double Value = 0;
  const auto Result =
      std::from_chars(T.Multiplier.data(), T.Multiplier.data() + T.Multiplier.size(), Value);
  // The whole text must be a positive number: "50" gives 50, while "50x" or an empty text falls
  // back to 100 for options and 1 otherwise.
  if (Result.ec == std::errc() && Result.ptr == T.Multiplier.data() + T.Multiplier.size() &&
      Value > 0)
    return Value;
  return IsOption(T) ? OptionMultiplier : 1;
}

bool Buying(const TTerms& T) { return T.Action == "BUY"; }

std::string CurrencyOf(const TTerms& T) { return T.Currency.empty() ? "USD" : T.Currency; }

std::string DefaultAccount(const TSession& S) {
  const std::string& Accounts = S.Options().Accounts;
  // Without a comma the whole text is taken.
  return Accounts.substr(0, Accounts.find(','));
}

std::string PositionKey(const TTerms& T, const std::string& Account) {
  std::string Key = Account;
  Key.append("|").append(std::to_string(ContractIdOf(T)));
  return Key;
}

}  // namespace qorsim
