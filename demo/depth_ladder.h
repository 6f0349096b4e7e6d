// The market depth book as the depth window shows it, without widgets: 19
// positions per side in six columns, "MM Id", "Price", "Size" of the bid
// side (1) and "Size", "Price", "MM Id" of the ask side (0). Inserts push a
// side's rows down, deletes pull them up; the sides never move each other.
// An update only stores numbers: a row's size and price are written as text
// when a cell of it is next read, in the locale of that moment, so a burst
// of updates between two looks costs one formatting. Used on one thread.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace qordemo {

// One position of one side as numbers, for the chart. Filled once an insert
// or update wrote it; a delete that pulls up nothing empties it.
struct TDepthLevel {
  double Size = 0;
  double Price = 0;
  bool Filled = false;
};

class TDepthLadder {
 public:
  static constexpr int Rows = 19;
  static constexpr int Columns = 6;
  static constexpr int AskSide = 0;
  static constexpr int BidSide = 1;

  // Applies one depth update (Operation 0 insert, 1 update, 2 delete; Side
  // 0 ask, 1 bid; Index the book position). False when it changed nothing:
  // an index outside the 19 rows, an unknown operation or side.
  bool Amend(int32_t Index, int32_t Operation, int32_t Side, double Size, double Price,
             const QString& MMId);
  void Clear();

  // Row 0 is the best position.
  const QString& Cell(int Row, int Column) const;
  const TDepthLevel& Level(int Side, int Row) const;

  // The columns of a side, in the order market maker, price, size.
  static std::array<int, 3> SideColumns(int Side);

 private:
  // Writes the size and price texts of a row whose numbers changed.
  void Format(int Side, int Row) const;

  mutable std::array<std::array<QString, Columns>, Rows> FCells;
  std::array<std::array<TDepthLevel, Rows>, 2> FLevels;
  // Per side, bit r set: row r's size and price texts are not written yet.
  mutable std::array<uint32_t, 2> FUnformatted{};
};

}  // namespace qordemo
