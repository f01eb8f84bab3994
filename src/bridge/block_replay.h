// The in-order stage of a sheet read in blocks side by side: a block's
// operations are taken in the order the record-by-record read meets them,
// the warnings its worker captured logged between them where they were
// met, its row settings given to the sheet's builder here; every other
// operation goes to the format's own handler.
#pragma once

#include "base/log.h"
#include "bridge/sheet_builder.h"

namespace tabvell::bridge {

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
