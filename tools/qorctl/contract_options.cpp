/*
 * Fills a contract description from command-line options and hands it on in one of the two forms
 * that requests take. AddTo binds each option to a field by reference, so the struct must stay
 * alive and in place until CLI11 has parsed the command line. The conversion methods make sense
 * only after that: before parsing they would give the defaults.
 */
#include "contract_options.h"

#include "option_checks.h"

namespace qorctl {

void TContractOptions::AddTo(CLI::App& Command) {
  Command.add_option("--symbol", Symbol, "contract symbol")->required();
  // "ALL" filters requests; no contract has it as its type.
  Command.add_option("--sec-type", SecType, "security type")
      ->capture_default_str()
      ->transform(OneOf(Choices(qor::SecurityTypeTexts, {"ALL"})));
  Command.add_option("--exchange", Exchange, "exchange")->capture_default_str();
  Command.add_option("--primary-exchange", PrimaryExchange, "primary listing exchange");
  Command.add_option("--currency", Currency, "currency")->capture_default_str();
  Command.add_option("--expiry", Expiry, "expiry: YYYYMM or YYYYMMDD");
  // AtLeast(0) comes from the checks shared by the commands; 0 is also the field's default.
  Command.add_option("--strike", Strike, "strike")->capture_default_str()->check(AtLeast(0));
  // The library reads a right's first letter too.
  std::vector<std::string> Rights;
  for (const std::string& Right : Choices(qor::RightTexts)) {
    Rights.push_back(Right);
    // Each right is accepted in two spellings, the full text and its first letter.
    Rights.push_back(Right.substr(0, 1));
  }
  Command.add_option("--right", Right, "right of an option")->transform(OneOf(Rights));
  Command.add_option("--local-symbol", LocalSymbol, "exchange-local symbol");
  Command.add_option("--multiplier", Multiplier, "contract multiplier");
  Command.add_option("--con-id", ConId, "contract id (0: found from the other fields)")
      ->capture_default_str()
      ->check(AtLeast(0));
  Command.add_option("--trading-class", TradingClass, "trading class");
}

// Copies all twelve fields. A new option needs a line here and in ToInstrumentSpec(), or one kind
// of request drops it silently.
qor::TQorOrder TContractOptions::ToOrder() const {
  qor::TQorOrder Order;
  Order.SetSymbol(Symbol);
  Order.SetSecurityType(qor::TextToSecurityType(SecType));
  Order.SetExchange(Exchange);
  Order.SetPrimaryExchange(PrimaryExchange);
  Order.SetCurrency(Currency);
  Order.SetExpiry(Expiry);
  Order.SetStrike(Strike);
  Order.SetRight(qor::TextToRight(Right));
  Order.SetLocalSymbol(LocalSymbol);
  Order.SetMultiplier(Multiplier);
  Order.SetContractId(ConId);
  Order.SetTradingClass(TradingClass);
  return Order;
}

// The same twelve fields, assigned to plain members instead of through setters.
qor::TQorInstrumentSpecItem TContractOptions::ToInstrumentSpec() const {
  qor::TQorInstrumentSpecItem Details;
  Details.Symbol = Symbol;
  Details.SecurityType = qor::TextToSecurityType(SecType);
  Details.Exchange = Exchange;
  Details.PrimaryExchange = PrimaryExchange;
  Details.Currency = Currency;
  Details.Expiry = Expiry;
  Details.Strike = Strike;
  Details.Right = qor::TextToRight(Right);
  Details.LocalSymbol = LocalSymbol;
  Details.Multiplier = Multiplier;
  Details.ContractId = ConId;
  Details.TradingClass = TradingClass;
  return Details;
}

}  // namespace qorctl
