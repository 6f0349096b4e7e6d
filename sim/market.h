// Deterministic synthetic prices: one random walk per symbol, seeded from
// the simulator's seed and the symbol, so the same request gives the same
// numbers on every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

namespace qorsim {

// The FNV-1a hash of a text: with the seed, it seeds each generator.
uint64_t Fnv1a(std::string_view Text, uint64_t Hash = 1469598103934665603ULL);

// Prices of the walk are multiples of a cent up to rounding noise; the
// nearest double to the cent value prints as the short decimal.
inline double Cents(double Price) { return std::round(Price * 100) / 100; }

// The price a symbol's walk starts at, before its first step.
double OpeningPrice(uint64_t Seed, const std::string& Symbol);

struct TQuote {
  double Bid = 0;
  double Ask = 0;
  double Last = 0;
  double BidSize = 0;
  double AskSize = 0;
  double LastSize = 0;
  double Volume = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double Open = 0;
};

class TMarket {
 public:
  explicit TMarket(uint64_t Seed) : FSeed(Seed) {}
  // The quote of a symbol now; the first call starts its walk.
  const TQuote& Quote(const std::string& Symbol);
  // Moves every walk one step.
  void Step();
  // A number from the symbol's own generator, in [0, 1).
  double Uniform(const std::string& Symbol);

 private:
  struct TWalk {
    std::mt19937_64 Random;
    TQuote Quote;
  };
  TWalk& Walk(const std::string& Symbol);
  void Move(TWalk& Walk);

  uint64_t FSeed;
  std::map<std::string, TWalk> FWalks;
};

}  // namespace qorsim
