// The heap of a run that builds one document and ends (a tool's PDF export). Such a run allocates
// some tens of megabytes once and frees them at its end; every page it touches for the first time
// is a fault, which costs microseconds where the machine is virtual, and a block given back to the
// system is faulted in again when it is allocated anew. Called first thing in such a run.
#pragma once

namespace qzs::base {

// Blocks up to 32 MB come from one heap that is not trimmed nor split into mappings of their
// own, grown in steps of 32 MB; the first step is advised for transparent huge pages, so that
// where the kernel lets a process ask, a fault brings 2 MB instead of 4 KB. Nothing changes what
// the run computes; under a sanitizer's allocator it does nothing.
void PrepareHeapForShortRun();

}  // namespace qzs::base
