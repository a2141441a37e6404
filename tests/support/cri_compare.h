#pragma once

#include <gtest/gtest.h>

#include "redirector/cri/cri_utf.h"

namespace testing_support {

// Tables equal as they are written: name, columns with their constants, and every cell of the
// in-row columns read through its type (the other cells of a loaded table follow from the
// constants). Nested tables and blobs are compared only when both tables have them.
inline void ExpectSameTable(const varnlode::TCriUtfTable& a, const varnlode::TCriUtfTable& b) {
  ASSERT_EQ(a.TableName, b.TableName);
  ASSERT_EQ(a.ColumnCount, b.ColumnCount);
  ASSERT_EQ(a.RowCount, b.RowCount);
  for (int c = 0; c < a.ColumnCount; ++c) {
    const varnlode::TCriUtfFieldInfo &fa = a.Fields[c], &fb = b.Fields[c];
    ASSERT_EQ(fa.Name, fb.Name);
    ASSERT_EQ(fa.Storage, fb.Storage) << fa.Name;
    ASSERT_EQ(fa.Type, fb.Type) << fa.Name;
    if (fa.Type == varnlode::CriString)
      ASSERT_EQ(a.GetString(static_cast<int>(fa.Constant.Word(0))),
                b.GetString(static_cast<int>(fb.Constant.Word(0))))
          << fa.Name;
    else
      ASSERT_EQ(fa.Constant, fb.Constant) << fa.Name;
    if (!(fa.Storage & varnlode::csInRows)) continue;
    for (int r = 0; r < a.RowCount; ++r) {
      if (fa.Type == varnlode::CriString)
        ASSERT_EQ(a.GetDataString(c, r), b.GetDataString(c, r)) << fa.Name << " row " << r;
      else
        ASSERT_EQ(a.GetDataVarRec(c, r), b.GetDataVarRec(c, r)) << fa.Name << " row " << r;
    }
  }
  if (a.SubTables.empty() || b.SubTables.empty()) return;
  ASSERT_EQ(a.SubTables.size(), b.SubTables.size());
  for (size_t i = 0; i < a.SubTables.size(); ++i) ExpectSameTable(*a.SubTables[i], *b.SubTables[i]);
  ASSERT_EQ(a.Blobs.size(), b.Blobs.size());
  for (size_t i = 0; i < a.Blobs.size(); ++i) ASSERT_EQ(a.Blobs[i]->Bytes, b.Blobs[i]->Bytes);
}

}  // namespace testing_support
