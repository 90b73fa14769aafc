// A PDF file of a printer device context's pages, made by the engine's PDF writer and translator:
// the spooled documents' and the direct sheets' one road to paper. A program that prints through
// the drawing layer reaches the engine's writer through this header alone. Results are the
// engine's codes (0 for success).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/printer_dc.h"

namespace kp {

class PrinterPdf {
  public:
    PrinterPdf();
    ~PrinterPdf();
    PrinterPdf(const PrinterPdf&) = delete;
    PrinterPdf& operator=(const PrinterPdf&) = delete;

    // Creates (or replaces) the file at path; the title goes into the document information.
    int Open(const std::string& path, std::u16string title);
    bool IsOpen() const;
    // One page; the sheet across and down in 0.1 mm (0 takes the size of the page's pixels).
    int AddPage(const plat::PrinterDc::Page& page, int32_t sheetWidth = 0, int32_t sheetLength = 0);
    // Ends the file, which then has its name; on failure it is gone.
    int Finish();
    void Abandon();

  private:
    struct Files;  // the writer, its font table and the title
    std::unique_ptr<Files> files_;
};

}  // namespace kp
