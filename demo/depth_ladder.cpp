#include "demo/depth_ladder.h"

#include "demo/demo_format.h"

namespace qordemo {

namespace {

constexpr int Insert = 0;
constexpr int Update = 1;
constexpr int Delete = 2;

// "0.00###": prices keep two decimals and show up to five, so a tick of a
// fraction of a cent is not rounded away.
// Prices as "0.00###": two to five decimals.
QString FormatPrice(double Price) { return FormatDecimals(Price, 2, 5); }

}  // namespace

std::array<int, 3> TDepthLadder::SideColumns(int Side) {
  if (Side == AskSide) return {5, 4, 3};
  return {0, 1, 2};
}

bool TDepthLadder::Amend(int32_t Index, int32_t Operation, int32_t Side, double Size, double Price,
                         const QString& MMId) {
  if (Index < 0 || Index >= Rows) return false;
  if (Side != AskSide && Side != BidSide) return false;
  if (Operation != Insert && Operation != Update && Operation != Delete) return false;

  // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
  const std::array<int, 3> SideCols = SideColumns(Side);
  const int MMIdColumn = SideCols[0], PriceColumn = SideCols[1], SizeColumn = SideCols[2];
  auto& Levels = FLevels[static_cast<size_t>(Side)];
  const auto Move = [&](int From, int To) {
    for (const int Column : SideCols)
      FCells[static_cast<size_t>(To)][static_cast<size_t>(Column)] =
          FCells[static_cast<size_t>(From)][static_cast<size_t>(Column)];
    Levels[static_cast<size_t>(To)] = Levels[static_cast<size_t>(From)];
  };
  auto& Row = FCells[static_cast<size_t>(Index)];
  auto& Level = Levels[static_cast<size_t>(Index)];

  switch (Operation) {
    case Insert:
      for (int To = Rows - 1; To > Index; --To) Move(To - 1, To);
      Row[static_cast<size_t>(MMIdColumn)] = MMId;
      [[fallthrough]];
    case Update:
      Row[static_cast<size_t>(SizeColumn)] = FormatUpTo(Size, 1);
      Row[static_cast<size_t>(PriceColumn)] = FormatPrice(Price);
      Level = {Size, Price, true};
      return true;
    default: {
      for (int To = Index; To < Rows - 1; ++To) Move(To + 1, To);
      auto& Last = FCells[Rows - 1];
      for (const int Column : SideCols) Last[static_cast<size_t>(Column)].clear();
      Levels[Rows - 1] = {};
      return true;
    }
  }
}

void TDepthLadder::Clear() {
  for (auto& Row : FCells)
    for (auto& Cell : Row) Cell.clear();
  for (auto& Side : FLevels) Side.fill({});
}

const QString& TDepthLadder::Cell(int Row, int Column) const {
  static const QString Empty;
  if (Row < 0 || Row >= Rows || Column < 0 || Column >= Columns) return Empty;
  return FCells[static_cast<size_t>(Row)][static_cast<size_t>(Column)];
}

const TDepthLevel& TDepthLadder::Level(int Side, int Row) const {
  static const TDepthLevel Empty;
  if (Side < 0 || Side > 1 || Row < 0 || Row >= Rows) return Empty;
  return FLevels[static_cast<size_t>(Side)][static_cast<size_t>(Row)];
}

}  // namespace qordemo
