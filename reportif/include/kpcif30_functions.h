/* The functions of the report interface library libkpcif30.so, one row each: the only place their
   names, results and parameters are written. The library's C prototypes (kpcif30.h), the
   program's seam (app/report_interface.h) and the seam over the library
   (app/report_interface_kpcif.h) are all made from these rows.

   A user expands the list with macros of its own and the two parameter types it wants:
     KPCIF_FUNCTIONS(X, L, TEXT, PROC)
   X(RET, NAME, METHOD, PARAMS, ARGS)  one function: its result, its C name, the seam's method for
                                       it, its parameters in parentheses and their names in call
                                       order in parentheses
   L(NAME, METHOD)                     five functions NAME1 .. NAME5 (uint32_t preview, int on),
                                       one per layer, met in the seam by one method
                                       METHOD(uint32_t preview, int layer, int on)
   TEXT  the type of a CP932 string parameter (const char* in C)
   PROC  the type of the preview event procedure
   Handles are nonzero 32-bit values (0 means failure); every int result is nonzero for success. */
#ifndef KPCIF30_FUNCTIONS_H
#define KPCIF30_FUNCTIONS_H

#define KPCIF_FUNCTIONS(X, L, TEXT, PROC)                                                        \
    X(int, KPStartEngine, StartEngine, (int* code), (code))                                      \
    X(int, KPExit, Exit, (int* code), (code))                                                    \
    X(int, KPSetErrorDispMode, SetErrorDispMode, (int mode), (mode))                             \
    X(int, KPGetLastErrorCode, GetLastErrorCode, (int* code), (code))                            \
    X(int, KPSetWEventProc, SetWEventProc, (PROC proc), (proc))                                  \
                                                                                                 \
    X(uint32_t, KPRLoadReport, LoadReport, (TEXT path), (path))                                  \
    X(int, KPRSetLayerVisible, SetLayerVisible, (uint32_t report, int layer, int visible),       \
      (report, layer, visible))                                                                  \
    X(int, KPRSetEditLayer, SetEditLayer, (uint32_t report, int layer), (report, layer))         \
    X(int, KPRClearLayerData, ClearLayerData, (uint32_t report, int layer), (report, layer))     \
    X(int, KPRDeleteReport, DeleteReport, (uint32_t report), (report))                           \
    X(int, KPOSetText, SetText, (uint32_t report, TEXT name, TEXT text), (report, name, text))   \
    X(int, KPOSetFontSize, SetFontSize, (uint32_t report, TEXT name, float size),                \
      (report, name, size))                                                                      \
                                                                                                 \
    X(uint32_t, KPVCreatePreview, CreatePreview, (void), ())                                     \
    X(int, KPVGetStatus, GetPreviewStatus, (uint32_t preview, int* status), (preview, status))   \
    L(KPVSetPreviewLayer, SetPreviewLayer)                                                       \
    L(KPVSetPrintLayer, SetPrintLayer)                                                           \
    X(int, KPVSetToolBarItems, SetToolBarItems, (uint32_t preview, uint32_t items),              \
      (preview, items))                                                                          \
    X(int, KPVSetAutoScale, SetAutoScale, (uint32_t preview, int on), (preview, on))             \
    X(int, KPVSetPreviewScale, SetPreviewScale, (uint32_t preview, int percent),                 \
      (preview, percent))                                                                        \
    X(int, KPVSetWindowCaption, SetWindowCaption, (uint32_t preview, TEXT caption),              \
      (preview, caption))                                                                        \
    X(int, KPVSetPreviewMode, SetPreviewMode, (uint32_t preview, int mode), (preview, mode))     \
    X(int, KPVOpenPreview, OpenPreview, (uint32_t preview, int style), (preview, style))         \
    X(int, KPVReportPrint, PreviewReportPrint, (uint32_t preview, uint32_t report),              \
      (preview, report))                                                                         \
    X(int, KPVClosePreview, ClosePreview, (uint32_t preview), (preview))                         \
    X(int, KPVDeletePreview, DeletePreview, (uint32_t preview), (preview))                       \
                                                                                                 \
    X(uint32_t, KPPCreatePrinter, CreatePrinter, (TEXT name), (name))                            \
    X(int, KPPShowDlg, ShowPrinterDialog, (uint32_t printer, uint32_t owner, int options),       \
      (printer, owner, options))                                                                 \
    X(int, KPPSetJobName, SetJobName, (uint32_t printer, TEXT name), (printer, name))            \
    X(int, KPPSetScalePrint, SetScalePrint, (uint32_t printer, int on), (printer, on))           \
    X(int, KPPSetPaperSize, SetPaperSize, (uint32_t printer, int paper), (printer, paper))       \
    X(int, KPPSetOrientation, SetOrientation, (uint32_t printer, int orientation),               \
      (printer, orientation))                                                                    \
    X(int, KPPSetScalePaperFit, SetScalePaperFit, (uint32_t printer, int on), (printer, on))     \
    X(int, KPPSetMultiPrint, SetMultiPrint, (uint32_t printer, int on), (printer, on))           \
    X(int, KPPSetMultiPrintLayout, SetMultiPrintLayout, (uint32_t printer, int layout),          \
      (printer, layout))                                                                         \
    X(int, KPPSetScalePrintLayout, SetScalePrintLayout, (uint32_t printer, int layout),          \
      (printer, layout))                                                                         \
    X(int, KPPSetCancelDlg, SetCancelDlg, (uint32_t printer, int on), (printer, on))             \
    X(int, KPPUpdateInfo, UpdateInfo, (uint32_t printer), (printer))                             \
    X(int, KPPOpenPrinter, OpenPrinter, (uint32_t printer, uint32_t owner), (printer, owner))    \
    X(int, KPPReportPrint, PrinterReportPrint, (uint32_t printer, uint32_t report),              \
      (printer, report))                                                                         \
    X(int, KPPPreviewPrint, PreviewPrint, (uint32_t printer, uint32_t preview, uint32_t page),   \
      (printer, preview, page))                                                                  \
    X(int, KPPGetStatus, GetPrinterStatus, (uint32_t printer, int* status), (printer, status))   \
    X(int, KPPClosePrinter, ClosePrinter, (uint32_t printer, int complete), (printer, complete)) \
    X(int, KPPDeletePrinter, DeletePrinter, (uint32_t printer), (printer))

/* The layers of an L row. */
#define KPCIF_LAYERS(N, NAME) N(NAME, 1) N(NAME, 2) N(NAME, 3) N(NAME, 4) N(NAME, 5)

#endif
