/*
 * Keeps one repeatable random walk of prices per symbol. Each walk has its own generator, seeded
 * from the common seed and a hash of the symbol, so its start does not depend on which symbols
 * were asked for before. Walk creates it on first use, Step moves those that exist, and Uniform
 * draws from the same generator, so calling it changes the moves that follow.
 */
#include "market.h"

#include <algorithm>
#include <cmath>

namespace qorsim {

namespace {

constexpr double TickSize = 0.01;

double RoundToTick(double Price) { return std::round(Price / TickSize) * TickSize; }

// The walk's first draw.
double StartPrice(std::mt19937_64& Random) {
  // From 20.00 to 419.99 in whole cents.
  return RoundToTick(20 + static_cast<double>(Random() % 40000) / 100);
}

uint64_t WalkSeed(uint64_t Seed, const std::string& Symbol) { return Seed ^ Fnv1a(Symbol); }

}  // namespace

uint64_t Fnv1a(std::string_view Text, uint64_t Hash) {
  for (unsigned char C : Text) {
    Hash ^= C;
    Hash *= 1099511628211ULL;
  }
  return Hash;
}

// Agrees with the Open of a new walk because both take the first draw from the same seed; Walk
// must keep drawing the price first.
double OpeningPrice(uint64_t Seed, const std::string& Symbol) {
  std::mt19937_64 Random(WalkSeed(Seed, Symbol));
  return StartPrice(Random);
}

TMarket::TWalk& TMarket::Walk(const std::string& Symbol) {
  auto It = FWalks.find(Symbol);
  if (It != FWalks.end()) return It->second;
  TWalk& Created = FWalks[Symbol];
  Created.Random.seed(WalkSeed(FSeed, Symbol));
  const double Start = StartPrice(Created.Random);
  TQuote& Q = Created.Quote;
  Q.Last = Start;
  Q.Bid = RoundToTick(Start - TickSize);
  Q.Ask = RoundToTick(Start + TickSize);
  Q.BidSize = 100 * static_cast<double>(1 + Created.Random() % 20);
  Q.AskSize = 100 * static_cast<double>(1 + Created.Random() % 20);
  Q.LastSize = 100;
  Q.Volume = 1000 * static_cast<double>(1 + Created.Random() % 500);
  Q.High = Q.Low = Q.Open = Start;
  // Yesterday's close, up to 3% either side of today's open; from a hash
  // rather than the walk's generator, so the walk is the same with or
  // without it.
  const double Gap = static_cast<double>(Fnv1a(Symbol, FSeed) % 601) / 10000 - 0.03;
  // A remainder of 450 gives a gap of 0.015, so a start of 100 closes at 101.50.
  Q.Close = std::max(TickSize, RoundToTick(Start * (1 + Gap)));
  return Created;
}

void TMarket::Move(TWalk& W) {
  TQuote& Q = W.Quote;
  // The cast comes before the subtraction, as an unsigned 0 - 1 would wrap.
  const int Direction = static_cast<int>(W.Random() % 3) - 1;  // down, flat, up
  // Moves one to three ticks, so down two takes 50.00 to 49.98; never below one tick.
  Q.Last = std::max(TickSize, RoundToTick(Q.Last + Direction * TickSize *
                                                       static_cast<double>(1 + W.Random() % 3)));
  // Applied on each side, so bid and ask lie two or four ticks apart.
  const double Spread = TickSize * static_cast<double>(1 + W.Random() % 2);
  Q.Bid = RoundToTick(Q.Last - Spread);
  Q.Ask = RoundToTick(Q.Last + Spread);
  Q.BidSize = 100 * static_cast<double>(1 + W.Random() % 20);
  Q.AskSize = 100 * static_cast<double>(1 + W.Random() % 20);
  Q.LastSize = 100 * static_cast<double>(1 + W.Random() % 5);
  Q.Volume += Q.LastSize;
  Q.High = std::max(Q.High, Q.Last);
  Q.Low = std::min(Q.Low, Q.Last);
}

const TQuote& TMarket::Quote(const std::string& Symbol) { return Walk(Symbol).Quote; }

void TMarket::Step() {
  for (auto& Entry : FWalks) Move(Entry.second);
}

// At least 0 and below 1, in millionths.
double TMarket::Uniform(const std::string& Symbol) {
  return static_cast<double>(Walk(Symbol).Random() % 1000000) / 1000000.0;
}

}  // namespace qorsim
