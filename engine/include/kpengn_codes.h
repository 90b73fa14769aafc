/* The report engine's result codes, for hosts in C and C++: one row per code, the only place the
   engine, its libraries and their tests take a code's number from.
     X(NAME, CODE, MEANING)
   Every member and export answers 0 for success or one of these (32-bit signed). A number has one
   row whichever member answers it; MEANING says what it tells in each place it is answered.
   Every row is also an enumerator: KPE_<NAME> is the code. */
#ifndef KPENGN_CODES_H
#define KPENGN_CODES_H

/* Each row passes its name, number and meaning to whatever X the includer defines. The enumerator
   expansion below uses only the first two, and another X may build, say, a table of meanings from
   the same rows. Rows are grouped by number range: general and file codes near zero, then control
   library and printers from -10000, dialogs at -11000, spooling at -12000, PDF from -15000, fonts
   from -16000, zlib at -17200 and containers at -19000. Every row except the last must end in a
   backslash, or the macro stops there. Names must be unique, because each one becomes an
   identifier. */
#define KPE_CODES(X)                                                                          \
    X(Ok, 0, "success")                                                                       \
    X(Failed, -1, "general failure; no sink answered; a short memory read")                   \
    X(NotImplemented, -2, "operation not implemented; interface id not supported")            \
    X(WrongClass, -3, "wrong class id for WCreateObject")                                     \
    X(BadPointer, -4, "a pointer argument failed its probe, or a callee faulted")             \
    X(OutOfMemory, -5, "out of memory; a fixed table is full")                                \
    X(UnknownMember, -6,                                                                      \
      "member id unknown for this kind, or interface id unknown in class information")        \
    X(BadArgument, -7, "wrong argument: count, Variant type, kind, index, length of a name")  \
    X(OutOfRange, -8, "value outside its range; cookie outside 1..100; bad seek origin")      \
    X(NotReady, -9,                                                                           \
      "not ready: no owner, site, window, frame, data or open list; any other memory stream " \
      "failure")                                                                              \
    X(BadSignature, -10, "object null or its signature does not match")                       \
    X(NoSite, -11, "application used before its host set a site")                             \
    X(EndOfStream, -100, "end of stream")                                                     \
    X(FileIo, -111, "file input/output failed; bad magic in a container's first header")      \
    X(FileOther, -112, "a file could not be opened for another reason")                       \
    X(Exists, -113, "the file exists")                                                        \
    X(NotFound, -114, "the file or stream was not found, or is empty")                        \
    X(AccessDenied, -115, "access to the file denied")                                        \
    X(WrongMode, -116, "the stream is not open for this access")                              \
    X(NewerFormat, -120, "element data of a newer format")                                    \
    X(ControlLibraryMissing, -10000, "the control library is missing")                        \
    X(ControlLibraryIncomplete, -10001, "the control library lacks an entry point")           \
    X(StringConversion, -10003, "a string or path could not be converted")                    \
    X(DevModeMemory, -10004, "no memory for a DEVMODE")                                       \
    X(ListNoMemory, -10005, "no memory for an object list")                                   \
    X(NoHeap, -10006, "the private heap could not be made")                                   \
    X(RecordNotFreed, -10007, "a record block could not be freed")                            \
    X(DevModeBuffer, -10008, "the DEVMODE buffer is not accessible")                          \
    X(NoSuchPrinter, -10101, "printer name unknown")                                          \
    X(PrinterEnumFailed, -10102, "the printers could not be listed")                          \
    X(PrinterQueryFailed, -10103, "no default printer, or a driver capability query failed")  \
    X(PrinterOpenFailed, -10105, "the printer could not be opened")                           \
    X(FieldNotSupported, -10107, "a DEVMODE field the driver does not support")               \
    X(DocumentBusy, -10109, "a document is already open or busy")                             \
    X(JobCancelled, -10112, "the printer job is cancelled")                                   \
    X(PaperNotInList, -10113,                                                                 \
      "paper code not in the list, or a width or length without user-defined paper")          \
    X(SourceNotInList, -10114, "paper source not in the list")                                \
    X(ReplacementWaiting, -10115, "a replacement DEVMODE is waiting")                         \
    X(EditsPending, -10116, "edits of the printer settings are pending")                      \
    X(OpenWithEdits, -10117, "OpenPrinter with pending edits")                                \
    X(NoPrinterDc, -10201, "no printer device context")                                       \
    X(ResetFailed, -10202, "the device context could not be reset to the new settings")       \
    X(MappingFailed, -10204, "viewport extent or mapping unreadable")                         \
    X(OriginsNotSet, -10205, "the page's window and viewport origins could not be set")       \
    X(WrongState, -10301, "wrong state for this member; not idle")                            \
    X(BrushFailed, -10302, "a brush could not be made")                                       \
    X(NameTooLong, -10303, "the object name is too long")                                     \
    X(NameTaken, -10304, "the object name is taken")                                          \
    X(NotAGroup, -10305, "the object is not a group")                                         \
    X(BadName, -10306, "the object name is not valid")                                        \
    X(NoSuchObject, -10308, "no object of that name")                                         \
    X(ControlEntryMissing, -10309, "the control library lacks the control's entry")           \
    X(ControlClassRefused, -10310, "the control library refused the control's class")         \
    X(PrinterSelectionCancelled, -10311, "the printer selection was cancelled")               \
    X(ChildTableFull, -10312, "the application's table of children of this kind is full")     \
    X(Busy, -10313, "printing, or busy inside a member of the same object")                   \
    X(PrintStarted, -10400,                                                                   \
      "an asynchronous page started; its outcome comes with the print-end event")             \
    X(PrintThreadFailed, -10401, "the print thread could not be created")                     \
    X(PrintThreadBusy, -10402, "a page of this job is still printing on its thread")          \
    X(SelectNotPrepared, -11001, "the printer selection dialog could not be prepared")        \
    X(SelectFailed, -11002, "the printer selection dialog failed")                            \
    X(SelectNoLists, -11003, "the printer selection dialog lacked memory or lists")           \
    X(SelectQueryFailed, -11004, "a driver query of the printer selection dialog failed")     \
    X(CancelDialogFailed, -11005, "the cancel dialog could not be created")                   \
    X(QueueFull, -12000, "print queue full")                                                  \
    X(NoSpoolSpace, -12001, "no spool space")                                                 \
    X(SpoolOutOfMemory, -12002, "the spooler is out of memory")                               \
    X(DocumentFailed, -12003, "starting, ending or aborting the document failed")             \
    X(PageFailed, -12004, "starting or ending a page failed")                                 \
    X(JobQueryFailed, -12010, "the job's status could not be queried")                        \
    X(JobControlFailed, -12011, "the job could not be controlled")                            \
    X(NoSuchJob, -12012, "no such job")                                                       \
    X(ReportPaperFailed, -13000, "the report's paper could not be queried")                   \
    X(PageRecordMissing, -13001, "the recorded page's record is missing")                     \
    X(UnknownPaper, -13002, "unknown paper code, or no printer paper fits the page")          \
    X(FrameFailed, -14002, "the preview frame could not be made")                             \
    X(ChildWithoutParent, -14003, "a child window without a parent window")                   \
    X(ParentGone, -14004, "the parent window is gone")                                        \
    X(PaperUnreadable, -14008, "the page's paper could not be read")                          \
    X(PageNoTempName, -14009, "no temporary name for a page file")                            \
    X(BadMetafile, -14010, "a page's metafile fails its checks")                              \
    X(NoDc, -14012, "no device context for the preview")                                      \
    X(PageOutOfRange, -14015, "page number outside the document")                             \
    X(PageFileMissing, -14016, "a page's file is missing")                                    \
    X(NoPersist, -14018, "the control does not save itself")                                  \
    X(NoOutlineEntry, -14020, "the page has no outline entry")                                \
    X(PreviewCancelled, -14021, "the preview's printing was cancelled")                       \
    X(PdfNoObject, -15000, "no PDF document object")                                          \
    X(PdfTables, -15001, "the PDF writer's tables could not be made")                         \
    X(NoAnsiPath, -15002, "the PDF path could not be converted")                              \
    X(NoScreenDc, -15003, "no screen device context")                                         \
    X(JobUnreadable, -15004, "the printer job argument cannot be read")                       \
    X(AnsiNoMemory, -15005, "no memory to convert ANSI text")                                 \
    X(PdfPosition, -15010, "no file position (also: closing a PDF file never opened)")        \
    X(PdfObjectLimit, -15011, "the next object number would pass 199,999")                    \
    X(PdfWrite, -15012, "writing the PDF file failed")                                        \
    X(NoScreenDcForFonts, -15013, "no screen device context for the fonts")                   \
    X(FontNotCreatedForWriting, -15014, "the font was not created for writing")               \
    X(PdfPageLimit, -15015, "more than 9,999 pages")                                          \
    X(PdfStartXref, -15016, "the cross-reference start could not be written")                 \
    X(PdfFileExists, -15017, "the PDF file exists")                                           \
    X(PdfCreateFailed, -15018, "the PDF file could not be created")                           \
    X(FontTable, -15100, "no font table, or it could not grow")                               \
    X(FontIndex, -15101, "font index outside the table")                                      \
    X(MeasureNoDc, -15102, "no device context to measure a font")                             \
    X(MeasureNoFont, -15103, "no font to measure")                                            \
    X(MeasureNoMetrics, -15104, "the font's metrics could not be read")                       \
    X(FontNoHead, -15105, "the font has no head table")                                       \
    X(GdiState, -15150, "the drawing state could not be kept")                                \
    X(GdiTableFull, -15151, "the drawing object table is full")                               \
    X(SaveDepth, -15152, "too many saved drawing states")                                     \
    X(PageImages, -15153, "too many images on a page")                                        \
    X(BadObject, -15154, "a drawing object handle not in the table")                          \
    X(MonoBrush, -15155, "a monochrome pattern brush that cannot be drawn")                   \
    X(ImageDepth, -15156, "an image of an unsupported depth")                                 \
    X(PdfBuffer, -15180, "the PDF writer's buffer could not grow")                            \
    X(PdfWrongState, -15200, "the PDF document is in the wrong state")                        \
    X(EmptyPath, -15201, "empty PDF path")                                                    \
    X(DeflateBegun, -15220, "a deflate stream is already begun, or none is open")             \
    X(DeflateInit, -15221, "the deflate stream could not be started")                         \
    X(DeflateEnd, -15222, "the deflate stream could not be ended")                            \
    X(DeflateData, -15223, "a deflate error")                                                 \
    X(DeflateWrite, -15225,                                                                   \
      "the deflated bytes could not be written, or a deflate error while finishing")          \
    X(PdfDiskFull, -15226, "the disk is full while writing the PDF file")                     \
    X(TtfOffsetTableUnreadable, -16000, "font offset table unreadable")                       \
    X(TtfTooManyTables, -16001, "too many tables in the font")                                \
    X(TtfTableRecordUnreadable, -16002, "a table record of the font unreadable")              \
    X(TtfGlyphNotFound, -16004, "glyph not found")                                            \
    X(TtfMapBufferUnusable, -16006, "the character map buffer is unusable or empty")          \
    X(TtfSpaceOutsideCidTable, -16007, "the space character is outside the CID table")        \
    X(TtfNoMemory, -16010, "no memory for the subset")                                        \
    X(TtfNoGlyf, -16102, "the font has no glyf table")                                        \
    X(TtfNoLoca, -16103, "the font has no loca table")                                        \
    X(TtfNoMaxp, -16104, "the font has no maxp table")                                        \
    X(TtfNoCmap, -16110, "the font has no cmap table")                                        \
    X(TtfNoHead, -16111, "the font has no head table")                                        \
    X(TtfHeadBadLength, -16200, "the head table has a wrong length")                          \
    X(TtfHeadUnreadable, -16201, "the head table is unreadable")                              \
    X(TtfMaxpBadLength, -16205, "the maxp table has a wrong length")                          \
    X(TtfMaxpUnreadable, -16206, "the maxp table is unreadable")                              \
    X(TtfLocaUnreadable, -16211, "the loca table is unreadable")                              \
    X(TtfCmapUnreadable, -16216, "the cmap table is unreadable")                              \
    X(TtfNoUsableCmap, -16217, "no usable character map")                                     \
    X(TtfGlyfUnreadable, -16222, "the glyf table is unreadable")                              \
    X(TtfCvtUnreadable, -16225, "the cvt table is unreadable")                                \
    X(TtfFpgmUnreadable, -16230, "the fpgm table is unreadable")                              \
    X(TtfPrepUnreadable, -16235, "the prep table is unreadable")                              \
    X(TtfHheaUnreadable, -16240, "the hhea table is unreadable")                              \
    X(TtfHmtxUnreadable, -16245, "the hmtx table is unreadable")                              \
    X(TtfNameUnreadable, -16251, "the name table is unreadable")                              \
    X(NameNoMemory, -16252, "no memory for the font's name")                                  \
    X(NameUnreadable, -16253, "the font's name is unreadable")                                \
    X(TtfOs2Unreadable, -16255, "the OS/2 table is unreadable")                               \
    X(TtfPostUnreadable, -16260, "the post table is unreadable")                              \
    X(TtfNoEudcFont, -16360, "no end-user-defined character font")                            \
    X(TtfEudcFontUnmappable, -16365, "the end-user-defined character font cannot be mapped")  \
    X(TextCopyFailed, -16400, "a text member's copy failed")                                  \
    X(TextAllocFailed, -16401, "a text member's string could not be allocated")               \
    X(TextBadPointer, -16402, "a text member's out pointer is bad")                           \
    X(PageBeingAdded, -16800, "a page is being added")                                        \
    X(FileWrongState, -17200, "the report file object is in the wrong state")                 \
    X(ZlibNotOpen, -17220, "the compressed file is not open, or already open")                \
    X(ZlibInit, -17221, "the zlib stream could not be started")                               \
    X(ZlibEnd, -17222, "the zlib stream could not be ended")                                  \
    X(ZlibData, -17223, "deflate or inflate error")                                           \
    X(ZlibFileIo, -17225, "the compressed file could not be read or written")                 \
    X(DiskFull, -17226, "the disk is full")                                                   \
    X(FilePasswordRefused, -17310, "the report file's password was refused")                  \
    X(StreamAlreadyOpen, -19000, "the stream is already open")                                \
    X(MalformedRecords, -19001, "not a container, or its records malformed or cut short")     \
    X(SaveWithoutName, -19002, "saving without a file name")                                  \
    X(ControlSaveFailed, -19003,                                                              \
      "a control's data could not be saved; the stream took fewer bytes")                     \
    X(NoTemporaryFile, -19004, "a temporary file or the file could not be opened")            \
    X(CopyFailed, -19005, "the file could not be copied")                                     \
    X(LoadedObjectUnusable, -19006, "a loaded object is unusable")                            \
    X(UnusableElement, -19999,                                                                \
      "an element unusable or damaged: a record cut short or a limit passed")

/* Turns one row into one enumerator and drops MEANING. For example, X(NotFound, -114, ...) becomes
   KPE_NotFound = (-114), with the KPE_ prefix pasted onto the name. The parentheses keep a
   negative CODE whole. The trailing comma lets rows follow each other inside the enum braces, and
   the comma after the last row is allowed in C and C++. */
#define KPE_ENUMERATOR_(NAME, CODE, MEANING) KPE_##NAME = (CODE),

/* The enum is unnamed, so each KPE_ name is a plain int constant in both C and C++. Every value,
   the lowest being -19999, fits the 32-bit signed results the members answer. The helper is
   undefined right after this line so its name does not leak into files that include this header.
   KPE_CODES stays defined, so an includer can expand the rows again with its own X. */
enum { KPE_CODES(KPE_ENUMERATOR_) };

#undef KPE_ENUMERATOR_

#endif
