// The in-order stage of a sheet read in blocks side by side: a block's
// operations are taken in the order the record-by-record read meets them,
// the warnings its worker captured logged between them where they were
// met, its row settings given to the sheet's builder here; every other
// operation goes to the format's own handler. Row settings are put the
// same way by both formats' readers, in a block or straight to the sheet.
#pragma once

#include <cstdint>

#include "base/log.h"
#include "bridge/sheet_builder.h"

namespace tabvell::bridge {

// A row's settings as a read meets them: given to the sheet's builder at
// once when no block is being read (`block` null), else kept in the block
// for the replay. In a block, the block's builder interns the row's style
// where the sheet's would; the row goes to the sheet's builder.
template <class Block>
void put_row_settings(Block* block, SheetBuilder& build, std::uint32_t row, const RowSettings& settings) {
  if (!block) {
    build.row_settings(row, settings);
    return;
  }
  build.intern_row_style(settings);
  block->rows.emplace_back(row, settings);
  block->op(Block::OpKind::kRow, block->rows.size() - 1);
}

template <class Block, class Handle>
void replay_block_ops(Block& block, SheetBuilder& build, Handle&& handle) {
  CapturedLogReplay logs(block.logs);
  for (const auto& op : block.ops) {
    logs.up_to(op.logs_before);
    if (op.kind == Block::OpKind::kRow) {
      const auto& [row, settings] = block.rows[op.index];
      build.row_settings(row, settings);
    } else {
      handle(op);
    }
  }
  logs.rest();
}

}  // namespace tabvell::bridge
