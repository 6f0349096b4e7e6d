// qorctl: a headless client. Connects with the library, runs one command and
// prints every callback as one JSON line on standard output.
// Exit status: 0 done, 2 bad usage, 3 could not connect.
#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "contract_options.h"
#include "json_events.h"

namespace qorctl {

namespace {

constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;
constexpr int ExitNoConnection = 3;

struct TSettings {
  std::string Host = "127.0.0.1";
  int32_t Port = 7497;
  int32_t ClientId = 0;
  int32_t ClientMaxVerOverride = 0;
  bool Unprefixed = false;
  double Seconds = 10;
  std::string Until;
  int64_t Count = 0;
};

// Follows the session from the callbacks and decides when to stop.
class TMonitor {
 public:
  TMonitor(const TSettings& Settings, std::chrono::steady_clock::time_point Deadline)
      : FSettings(Settings), FDeadline(Deadline) {}

  void Emit(const nlohmann::ordered_json& Event) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FDone) return;
    const std::string EventName = Event["event"];
    if (FQuiet.count(EventName) != 0 && FQuiet[EventName] > 0) {
      // The answer to a round trip of our own: counted, not printed.
      --FQuiet[EventName];
      ++FSeen[EventName];
      FChanged.notify_all();
      return;
    }
    const std::string Line = Event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", Line.c_str());
    std::fflush(stdout);
    if (EventName == "ConnectionState") {
      const std::string State = Event["State"];
      if (State == "twsReady") FReady = true;
      if (State == "twsFailed" || State == "twsClosed") FEnded = true;
    }
    ++FEvents;
    ++FSeen[EventName];
    if ((!FUntil.empty() && EventName == FUntil) ||
        (FSettings.Count > 0 && FEvents >= FSettings.Count))
      FDone = true;
    FChanged.notify_all();
  }

  void SetUntil(std::string Until) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FUntil = std::move(Until);
  }

  // Waits until the session is ready or cannot become ready; true when ready.
  bool WaitReady(std::chrono::steady_clock::time_point Deadline) {
    std::unique_lock<std::mutex> Lock(FMutex);
    FChanged.wait_until(Lock, Deadline, [&] { return FReady || FEnded || FDone; });
    return FReady;
  }

  // Waits until everything the peer sent before now has been processed (its
  // opening messages, such as the next valid order id, included), with a
  // clock request whose answer is not printed.
  void Sync(qor::TQorSocket& Socket) {
    int64_t Mark;
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      Mark = FSeen["CurrentTime"];
      ++FQuiet["CurrentTime"];
    }
    Socket.GetCurrentTWSTime();
    WaitForMore("CurrentTime", Mark);
  }

  // How many events of that name were printed so far.
  int64_t Seen(const std::string& Name) {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FSeen[Name];
  }

  // Waits until more than Mark events of that name were printed, or the
  // session ended, or time is up; true when they were.
  bool WaitForMore(const std::string& Name, int64_t Mark) {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_until(Lock, FDeadline, [&] {
      return FSeen[Name] > Mark || FEnded || FDone;
    }) && FSeen[Name] > Mark;
  }

  void WaitDone(std::chrono::steady_clock::time_point Deadline) {
    std::unique_lock<std::mutex> Lock(FMutex);
    FChanged.wait_until(Lock, Deadline, [&] { return FDone; });
    FDone = true;  // nothing printed after this
  }

 private:
  const TSettings& FSettings;
  const std::chrono::steady_clock::time_point FDeadline;
  std::map<std::string, int64_t> FSeen;
  std::map<std::string, int64_t> FQuiet;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::string FUntil;
  int64_t FEvents = 0;
  bool FReady = false;
  bool FEnded = false;
  bool FDone = false;
};

// One command: what it asks once the session is ready, and the event that
// ends it when the user names no other end.
struct TCommand {
  std::string Name;
  std::string Description;
  std::function<void(CLI::App&)> AddOptions;
  // Runs on the main thread once the session is ready; may wait for events.
  std::function<void(qor::TQorSocket&, TMonitor&)> Start;
  std::function<std::string()> DefaultUntil;
};

// The options of every command; only the parsed command's are used.
struct TCommandOptions {
  TContractOptions Contract;
  int32_t DataId = 1;
  bool Millis = false;
  std::string GenericTicks;
  bool Snapshot = false;
  int32_t MarketDataType = -1;
  std::string TickType;
  int32_t NumberOfTicks = 0;
  bool IgnoreSize = false;
  double ImpliedVolFor = qor::UnsetDouble;   // option price whose volatility is asked
  double OptionPriceFor = qor::UnsetDouble;  // volatility whose option price is asked
  double UnderPrice = 0;
  int32_t Rows = 5;
  bool SmartDepth = false;
  // Orders.
  std::string Action = "BUY";
  double Quantity = 0;
  std::string OrderType = "MKT";
  double Price = 0;
  double Aux = 0;
  std::string Tif = "DAY";
  std::string Account;
  bool WhatIf = false;
  bool Transmit = true;
  double TakeProfit = 0;
  double StopLoss = 0;
  int32_t OrderId = 0;
  bool AllAccounts = false;
  bool ApiOnly = false;
  std::string ModelCode;
};

// The order terms of the order commands on top of the contract.
qor::TQorOrder OrderOf(const TCommandOptions& O) {
  qor::TQorOrder Order = O.Contract.ToOrder();
  Order.SetAction(qor::TextToAction(O.Action));
  Order.SetQuantity(O.Quantity);
  Order.SetOrderType(qor::TextToOrderType(O.OrderType));
  Order.SetPrice(O.Price);
  Order.SetAuxPrice(O.Aux);
  Order.SetTimeInForce(qor::TextToTimeInForce(O.Tif));
  Order.SetAccount(O.Account);
  Order.SetTransmit(O.Transmit);
  return Order;
}

void AddOrderTerms(CLI::App& App, TCommandOptions& O) {
  App.add_option("--action", O.Action, "BUY, SELL or SSHORT")
      ->capture_default_str()
      ->check(CLI::IsMember({"BUY", "SELL", "SSHORT"}));
  App.add_option("--quantity", O.Quantity, "quantity")->required()->check(CLI::PositiveNumber);
  App.add_option("--type", O.OrderType, "order type: MKT, LMT, STP, STP LMT, ...")
      ->capture_default_str();
  App.add_option("--price", O.Price, "limit price");
  App.add_option("--aux", O.Aux, "auxiliary price (stop price, trailing amount)");
  App.add_option("--tif", O.Tif, "time in force: DAY, GTC, IOC, ...")->capture_default_str();
  App.add_option("--account", O.Account, "account");
}

std::function<std::string()> Until(std::string Event) {
  return [Event] { return Event; };
}

std::vector<TCommand> Commands(TCommandOptions& O) {
  auto WithContract = [&O](std::function<void(CLI::App&)> More) {
    return [&O, More](CLI::App& App) {
      O.Contract.AddTo(App);
      App.add_option("--data-id", O.DataId, "request id")->capture_default_str();
      if (More) More(App);
    };
  };
  return {
      {"listen", "connect and print what the peer sends", nullptr, nullptr, Until("")},
      {"time", "ask for the peer's clock",
       [&O](CLI::App& App) { App.add_flag("--millis", O.Millis, "ask for milliseconds"); },
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         if (O.Millis)
           Socket.GetCurrentTimeInMillis();
         else
           Socket.GetCurrentTWSTime();
       },
       Until("CurrentTime")},
      {"managed-accounts", "ask for the accounts this login manages", nullptr,
       [](qor::TQorSocket& Socket, TMonitor&) { Socket.GetManagedAccts(); },
       Until("ManagedAccounts")},
      {"quotes", "stream quotes of a contract, or take one snapshot",
       WithContract([&O](CLI::App& App) {
         App.add_option("--generic-ticks", O.GenericTicks, "generic tick list, e.g. 100,233");
         App.add_flag("--snapshot", O.Snapshot, "one snapshot instead of a stream");
         App.add_option("--market-data-type", O.MarketDataType,
                        "1 real-time, 2 frozen, 3 delayed, 4 delayed frozen")
             ->check(CLI::Range(0, 5));
       }),
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         if (O.MarketDataType >= 0)
           Socket.RequestMarketDataType(static_cast<qor::TQorMarketDataType>(O.MarketDataType));
         const qor::TQorOrder Order = O.Contract.ToOrder();
         if (O.Snapshot)
           Socket.GetMarketSnapShot(O.DataId, Order.Symbol(), Order.LocalSymbol(), Order.Exchange(),
                                    Order.Expiry(), Order.Currency(), Order.PrimaryExchange(),
                                    Order.SecurityType(), Order.Right(), Order.Strike());
         else
           Socket.GetMarketData(O.DataId, &Order, O.GenericTicks);
       },
       [&O] { return O.Snapshot ? std::string("SnapShotDataEnd") : std::string(); }},
      {"ticks", "stream tick-by-tick data of a contract", WithContract([&O](CLI::App& App) {
         App.add_option("--type", O.TickType, "Last, AllLast, BidAsk or MidPoint")
             ->required()
             ->check(CLI::IsMember({"Last", "AllLast", "BidAsk", "MidPoint"}));
         App.add_option("--number-of-ticks", O.NumberOfTicks, "historical ticks first");
         App.add_flag("--ignore-size", O.IgnoreSize, "bid/ask changes of size only are not sent");
       }),
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         qor::TQorTickDataType Type = qor::tdNone;
         for (size_t I = 1; I < qor::TickByTickTypeTexts.size(); ++I)
           if (qor::TickByTickTypeTexts[I] == O.TickType)
             Type = static_cast<qor::TQorTickDataType>(I);
         Socket.GetTickByTickData(O.DataId, qor::OrderToContract(O.Contract.ToOrder()), Type,
                                  O.NumberOfTicks, O.IgnoreSize);
       },
       Until("")},
      {"optcalc", "ask the peer for an option's implied volatility or price",
       WithContract([&O](CLI::App& App) {
         auto* Vol = App.add_option("--implied-vol", O.ImpliedVolFor,
                                    "the option price to find the volatility of");
         auto* Price = App.add_option("--option-price", O.OptionPriceFor,
                                      "the volatility to price the option at");
         Vol->excludes(Price);
         App.add_option("--under-price", O.UnderPrice, "price of the underlying")->required();
         App.final_callback([&O] {
           if (O.ImpliedVolFor == qor::UnsetDouble && O.OptionPriceFor == qor::UnsetDouble)
             throw CLI::ValidationError("optcalc", "give --implied-vol or --option-price");
         });
       }),
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         const qor::TQorOrder Order = O.Contract.ToOrder();
         if (O.OptionPriceFor != qor::UnsetDouble)
           Socket.GetOptionPrice(O.DataId, Order, O.OptionPriceFor, O.UnderPrice);
         else
           Socket.GetImpliedVolatility(O.DataId, Order, O.ImpliedVolFor, O.UnderPrice);
       },
       Until("TickOptionComputation")},
      {"depth", "stream the order book of a contract", WithContract([&O](CLI::App& App) {
         App.add_option("--rows", O.Rows, "rows per side")->capture_default_str();
         App.add_flag("--smart", O.SmartDepth, "aggregated SMART depth");
       }),
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         Socket.SetSmartDepthMarketData(O.SmartDepth);
         const qor::TQorOrder Order = O.Contract.ToOrder();
         Socket.GetMarketDepth(O.DataId, &Order, O.Rows);
       },
       Until("")},
      {"order", "place an order, or ask what it would do with --what-if",
       WithContract([&O](CLI::App& App) {
         AddOrderTerms(App, O);
         App.add_flag("--what-if", O.WhatIf, "only ask for margin and commission, place nothing");
         App.add_option("--transmit", O.Transmit, "false: the workstation holds the order")
             ->capture_default_str();
       }),
       [&O](qor::TQorSocket& Socket, TMonitor& Monitor) {
         Monitor.Sync(Socket);  // order ids follow the peer's next valid id
         const qor::TQorOrder Order = OrderOf(O);
         if (O.WhatIf)
           Socket.VerifyOrder(&Order);
         else
           Socket.PlaceOrder(&Order);
       },
       [&O] { return O.WhatIf ? std::string("VerifiedOrder") : std::string(); }},
      {"bracket", "place a limit parent with a take-profit and a stop-loss child",
       WithContract([&O](CLI::App& App) {
         AddOrderTerms(App, O);
         App.add_option("--take-profit", O.TakeProfit, "limit price of the take-profit child")
             ->required();
         App.add_option("--stop-loss", O.StopLoss, "stop price of the stop-loss child")->required();
       }),
       [&O](qor::TQorSocket& Socket, TMonitor& Monitor) {
         Monitor.Sync(Socket);  // order ids follow the peer's next valid id
         qor::TQorOrder Parent = OrderOf(O);
         Parent.SetOrderType(qor::otLimit);
         const qor::TQorAction Exit = Parent.Action() == qor::qorBuy ? qor::qorSell : qor::qorBuy;
         qor::TQorOrder TakeProfit = OrderOf(O);
         TakeProfit.SetAction(Exit);
         TakeProfit.SetOrderType(qor::otLimit);
         TakeProfit.SetPrice(O.TakeProfit);
         qor::TQorOrder StopLoss = OrderOf(O);
         StopLoss.SetAction(Exit);
         StopLoss.SetOrderType(qor::otStop);
         StopLoss.SetPrice(0);
         StopLoss.SetAuxPrice(O.StopLoss);
         Socket.PlaceBracketOrder(Parent, {&TakeProfit, &StopLoss});
       },
       Until("")},
      {"modify", "change the quantity, type and prices of an order this client id placed",
       [&O](CLI::App& App) {
         App.add_option("--order-id", O.OrderId, "the order's id")->required();
         App.add_option("--quantity", O.Quantity, "new quantity")->required();
         App.add_option("--type", O.OrderType, "new order type")->capture_default_str();
         App.add_option("--price", O.Price, "new limit price");
         App.add_option("--aux", O.Aux, "new auxiliary price");
       },
       [&O](qor::TQorSocket& Socket, TMonitor& Monitor) {
         // A new process has an empty book: load this client's open orders first.
         const int64_t Mark = Monitor.Seen("OpenOrderDetailsReady");
         Socket.GetOpenOrdersClient();
         if (!Monitor.WaitForMore("OpenOrderDetailsReady", Mark)) return;
         if (!Socket.ModifyOrder(O.OrderId, Socket.ClientID(), O.Quantity,
                                 qor::TextToOrderType(O.OrderType), O.Price, O.Aux))
           std::fprintf(stderr, "qorctl: order %d of client %d is not open\n", O.OrderId,
                        Socket.ClientID());
       },
       Until("")},
      {"cancel", "cancel an order",
       [&O](CLI::App& App) {
         App.add_option("--order-id", O.OrderId, "the order's id")->required();
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) { Socket.CancelOrder(O.OrderId); }, Until("")},
      {"global-cancel", "cancel every open order", nullptr,
       [](qor::TQorSocket& Socket, TMonitor&) { Socket.RequestGlobalCancel(); }, Until("")},
      {"open-orders", "list the open orders of this client (--all: of every client)",
       [&O](CLI::App& App) {
         App.add_flag("--all", O.AllAccounts, "orders of every client and account");
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         if (O.AllAccounts)
           Socket.GetOpenOrdersAccount();
         else
           Socket.GetOpenOrdersClient();
       },
       Until("OpenOrderDetailsReady")},
      {"completed-orders", "list filled and cancelled orders",
       [&O](CLI::App& App) {
         App.add_flag("--api-only", O.ApiOnly, "only orders placed through the API");
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) { Socket.RequestCompletedOrders(O.ApiOnly); },
       Until("CompletedOrdersEnd")},
      {"executions", "list today's executions, optionally filtered",
       [&O](CLI::App& App) {
         App.add_option("--symbol", O.Contract.Symbol, "only this symbol");
         App.add_option("--account", O.Account, "only this account");
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         qor::TQorExecutionFilter Filter;
         Filter.Symbol = O.Contract.Symbol;
         Filter.AccountCode = O.Account;
         Socket.GetExecutions(Filter);
       },
       Until("ExecutionDetailsReady")},
      {"account", "subscribe to account values and portfolio",
       [&O](CLI::App& App) { App.add_option("--account", O.Account, "account code"); },
       [&O](qor::TQorSocket& Socket, TMonitor&) { Socket.GetAccountUpdates(O.Account); },
       Until("AccountDetailsReady")},
      {"contract", "ask for the details of a contract", WithContract(nullptr),
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         const qor::TQorOrder Order = O.Contract.ToOrder();
         Socket.GetInstrumentSpecs(O.DataId, &Order, false);
       },
       Until("InstrumentSpecDetailsReady")},
      {"pnl", "stream the daily profit and loss of an account",
       [&O](CLI::App& App) {
         App.add_option("--account", O.Account, "account code")->required();
         App.add_option("--model-code", O.ModelCode, "model code");
         App.add_option("--data-id", O.DataId, "request id")->capture_default_str();
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         Socket.RequestPnL(O.DataId, O.Account, O.ModelCode);
       },
       Until("")},
      {"pnl-single", "stream the profit and loss of one position",
       [&O](CLI::App& App) {
         App.add_option("--account", O.Account, "account code")->required();
         App.add_option("--model-code", O.ModelCode, "model code");
         App.add_option("--con-id", O.Contract.ConId, "contract id of the position")->required();
         App.add_option("--data-id", O.DataId, "request id")->capture_default_str();
       },
       [&O](qor::TQorSocket& Socket, TMonitor&) {
         Socket.RequestPnLSingle(O.DataId, O.Account, O.ModelCode, O.Contract.ConId);
       },
       Until("")},
  };
}

int Run(const TSettings& Settings, const TCommand& Command) {
  const auto Deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(Settings.Seconds * 1000));
  TMonitor Monitor(Settings, Deadline);
  Monitor.SetUntil(Settings.Until.empty() ? Command.DefaultUntil() : Settings.Until);
  qor::TQorSocket Socket;
  AttachJsonEvents(Socket, [&Monitor](nlohmann::ordered_json Event) { Monitor.Emit(Event); });
  Socket.SetTWSHostAddress(Settings.Host);
  Socket.SetTWSPort(Settings.Port);
  Socket.SetClientID(Settings.ClientId);
  Socket.SetClientMaxVerOverride(Settings.ClientMaxVerOverride);
  Socket.Setv100plusAPICalls(!Settings.Unprefixed);
  Socket.SetConnected(true);
  if (!Monitor.WaitReady(Deadline)) {
    Monitor.WaitDone(std::chrono::steady_clock::now());
    Socket.SetConnected(false);
    std::fprintf(stderr, "qorctl: could not connect to %s:%d\n", Settings.Host.c_str(),
                 Settings.Port);
    return ExitNoConnection;
  }
  if (Command.Start) Command.Start(Socket, Monitor);
  Monitor.WaitDone(Deadline);
  Socket.SetConnected(false);
  return ExitDone;
}

}  // namespace

}  // namespace qorctl

int main(int argc, char** argv) {
  using namespace qorctl;
  TSettings Settings;
  TCommandOptions Options;
  CLI::App App{
      "qorctl: a command-line client of the TWS socket API; prints every callback as JSON"};
  App.add_option("--host", Settings.Host, "workstation or gateway address");
  App.add_option("--port", Settings.Port, "its port")->check(CLI::Range(1, 65535));
  App.add_option("--client-id", Settings.ClientId, "client id of this session");
  App.add_option("--client-max-ver-override", Settings.ClientMaxVerOverride,
                 "API release that caps the offered versions (e.g. 1016)");
  App.add_flag("--unprefixed", Settings.Unprefixed,
               "speak the old framing without length prefixes");
  App.add_option("--seconds", Settings.Seconds, "stop after this many seconds")
      ->check(CLI::PositiveNumber);
  App.add_option("--until", Settings.Until, "stop after the first event of this name");
  App.add_option("--count", Settings.Count, "stop after this many events")
      ->check(CLI::PositiveNumber);
  App.require_subcommand(1);
  App.fallthrough();  // the options above may also follow the command

  const std::vector<TCommand> All = Commands(Options);
  std::vector<CLI::App*> Subcommands;
  for (const TCommand& Command : All) {
    CLI::App* Sub = App.add_subcommand(Command.Name, Command.Description);
    if (Command.AddOptions) Command.AddOptions(*Sub);
    Subcommands.push_back(Sub);
  }
  try {
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp& Help) {
    return App.exit(Help);
  } catch (const CLI::ParseError& Error) {
    App.exit(Error);
    return ExitUsage;
  }
  for (size_t I = 0; I < All.size(); ++I)
    if (Subcommands[I]->parsed()) return Run(Settings, All[I]);
  return ExitUsage;
}
