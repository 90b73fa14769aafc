// The product's spooled document: pages recorded by the printer device context and turned by
// the PDF export's writer into one PDF file in the temporary folder, one CUPS job made at
// StartDoc and given that file whole at EndDoc. No GUI application is needed, on any thread.
#pragma once

#include <memory>
#include <string>

#include "engine/output/printer_job.h"
#include "engine/output/printer_pdf.h"
#include "platform/gdi/printer_dc.h"

namespace kp {

// The PrinterDocumentFactory of the engine library. Null when memory runs out.
std::unique_ptr<PrinterDocument> MakeSpooledDocument(const std::string& printer,
                                                     const PrinterModel& model,
                                                     const PageGeometry& page,
                                                     const plat::DevMode& settings);

// The device a page geometry gives a printer context.
plat::DeviceInfo PrinterDeviceInfo(const PageGeometry& page);

// Puts the printer job's entries into the child factories, and the spooled document.
void AddPrinterJobServices(EngineServices& services);

}  // namespace kp
