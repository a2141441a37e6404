#pragma once

#include "redirector/archive/cpk_file_rec.h"
#include "redirector/mods/varnlode_ini_mgr.h"

namespace varnlode {

// Building a virtual archive: the archive's TOC, the mods' files merged into it, every file placed
// anew, and the header and TOC tables rewritten to describe that layout.

// How virtual archives are built, from varnlode.ini.
struct TVirtualCpkOptions {
  // Archives that no mod changes are handled too (served as they are).
  bool HandleCpksWithoutExtFiles = false;
  // The TOC chunk follows the files; else it comes right after the header.
  bool PlaceTocAtEnd = true;
};

// The steps of a build, run by PrepareCpk in this order. Each is false, with the reason logged,
// when the archive cannot be handled.
bool PrepareCpk(TCpkFileRec& record, TVarnlodeIniMgr& catalogue, const TVirtualCpkOptions& options);
// The archive's header and TOC; the TOC's files, sorted by name, into internal.
bool ReadCpkToc(TCpkFileRec& record, TFileInfoList& internal);
// One list of the archive's files and the loose ones (which take the place and ID of an archive
// file of their name), laid out by BuildVirtualCpk and then ordered by Offset.
bool JoinFiles(TCpkFileRec& record, TFileInfoList& internal, TFileInfoList& external,
               const TVirtualCpkOptions& options);
// Places the files of the list one after the other, and rewrites the header and the TOC for that
// layout. Without a change by the mods, true only when such archives are handled (without a
// layout).
bool BuildVirtualCpk(TCpkFileRec& record, const TVirtualCpkOptions& options);

}  // namespace varnlode
