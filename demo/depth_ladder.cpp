/*
 * Keeps three stores in step for each side and row: the texts in FCells, the numbers in FLevels
 * and the pending bits in FUnformatted. Amend shifts or overwrites them together and marks the row
 * it wrote. Cell has Format write a pending row's texts before it returns one, while Level hands
 * out the numbers without formatting. Format runs during const reads, which is why the texts and
 * bits are mutable.
 */
#include "demo/depth_ladder.h"

#include "demo/demo_format.h"

namespace qordemo {

namespace {

constexpr int Insert = 0;
constexpr int Update = 1;
constexpr int Delete = 2;

// "0.00###": prices keep two decimals and show up to five, so a tick of a
// fraction of a cent is not rounded away.
QString FormatPrice(double Price) { return FormatDecimals(Price, 2, 5); }

// One bit per row: the 19 rows fit into 32 bits, and more than 32 would need a wider type.
uint32_t RowBit(int Row) { return uint32_t{1} << Row; }

}  // namespace

std::array<int, 3> TDepthLadder::SideColumns(int Side) {
  if (Side == AskSide) return {5, 4, 3};
  return {0, 1, 2};
}

bool TDepthLadder::Amend(int32_t Index, int32_t Operation, int32_t Side, double Size, double Price,
                         const QString& MMId) {
  // These checks must come first: the casts to size_t below would turn a negative value into a
  // huge index.
  if (Index < 0 || Index >= Rows) return false;
  if (Side != AskSide && Side != BidSide) return false;
  if (Operation != Insert && Operation != Update && Operation != Delete) return false;

  const std::array<int, 3> SideCols = SideColumns(Side);
  const int MMIdColumn = SideCols[0];
  auto& Levels = FLevels[static_cast<size_t>(Side)];
  uint32_t& Unformatted = FUnformatted[static_cast<size_t>(Side)];
  // Texts move with their rows (shared, not copied), and so does whether
  // they are still to be written.
  const auto Move = [&](int From, int To) {
    for (const int Column : SideCols)
      FCells[static_cast<size_t>(To)][static_cast<size_t>(Column)] =
          FCells[static_cast<size_t>(From)][static_cast<size_t>(Column)];
    Levels[static_cast<size_t>(To)] = Levels[static_cast<size_t>(From)];
    Unformatted =
        (Unformatted & ~RowBit(To)) | ((Unformatted & RowBit(From)) != 0 ? RowBit(To) : 0);
  };

  switch (Operation) {
    case Insert:
      // Runs from the bottom up, so each row is copied before it is overwritten, and the old last
      // row drops out. Index 17 moves only row 17 to 18.
      for (int To = Rows - 1; To > Index; --To) Move(To - 1, To);
      // Only an insert stores MMId; an update leaves the row's old text in place.
      FCells[static_cast<size_t>(Index)][static_cast<size_t>(MMIdColumn)] = MMId;
      [[fallthrough]];
    case Update:
      Levels[static_cast<size_t>(Index)] = {Size, Price, true};
      Unformatted |= RowBit(Index);
      return true;
    default: {
      // Runs from Index downwards, again so that no row is overwritten before it is copied.
      // Deleting row 18 moves nothing and only empties it.
      for (int To = Index; To < Rows - 1; ++To) Move(To + 1, To);
      auto& Last = FCells[Rows - 1];
      for (const int Column : SideCols) Last[static_cast<size_t>(Column)].clear();
      Levels[Rows - 1] = {};
      Unformatted &= ~RowBit(Rows - 1);
      return true;
    }
  }
}

void TDepthLadder::Format(int Side, int Row) const {
  uint32_t& Unformatted = FUnformatted[static_cast<size_t>(Side)];
  if ((Unformatted & RowBit(Row)) == 0) return;
  Unformatted &= ~RowBit(Row);
  const std::array<int, 3> SideCols = SideColumns(Side);
  const size_t PriceColumn = static_cast<size_t>(SideCols[1]);
  const size_t SizeColumn = static_cast<size_t>(SideCols[2]);
  const TDepthLevel& Level = FLevels[static_cast<size_t>(Side)][static_cast<size_t>(Row)];
  auto& Cells = FCells[static_cast<size_t>(Row)];
  Cells[SizeColumn] = FormatUpTo(Level.Size, 1);
  Cells[PriceColumn] = FormatPrice(Level.Price);
}

void TDepthLadder::Clear() {
  for (auto& Row : FCells)
    for (auto& Cell : Row) Cell.clear();
  for (auto& Side : FLevels) Side.fill({});
  FUnformatted = {};
}

// The reference points into the ladder, so a later Amend or Clear can change the text behind it;
// copy the text to keep it.
const QString& TDepthLadder::Cell(int Row, int Column) const {
  static const QString Empty;
  if (Row < 0 || Row >= Rows || Column < 0 || Column >= Columns) return Empty;
  Format(Column < 3 ? BidSide : AskSide, Row);
  return FCells[static_cast<size_t>(Row)][static_cast<size_t>(Column)];
}

const TDepthLevel& TDepthLadder::Level(int Side, int Row) const {
  static const TDepthLevel Empty;
  if (Side < 0 || Side > 1 || Row < 0 || Row >= Rows) return Empty;
  return FLevels[static_cast<size_t>(Side)][static_cast<size_t>(Row)];
}

}  // namespace qordemo
