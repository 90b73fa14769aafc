// The scriptable object through which a host exports reports to a PDF 1.3 file: document texts,
// open, one page per report drawing (recorded into a metafile and translated), close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/services.h"
#include "engine/include/kpengn_members.h"
#include "engine/include/result_codes.h"
#include "engine/include/scriptable.h"
#include "engine/output/pdf_fonts.h"
#include "engine/output/pdf_writer.h"
#include "platform/gdi/gdi_types.h"

namespace plat {
class DeviceContext;
}

namespace kp {

class ApplicationObject;

// The draw flags of an exported page.
inline constexpr uint32_t kPdfDrawFlags = 0x2001;

class PdfDocumentObject final : public ScriptableObject {
  public:
    enum State : int16_t { kIdle = 16, kOpen = 128, kAddingPage = 256 };

    // A document of the application reaches reports through the application's services; one
    // without an application is given its access.
    explicit PdfDocumentObject(ApplicationObject* owner);
    PdfDocumentObject(ApplicationObject* owner, const PdfReportAccess& reports);
    ~PdfDocumentObject() override;  // leaves the application's table; an open file is dropped

    int32_t QueryInterface(const InterfaceId* iid, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    int32_t GetTypeInfo(ClassInfo** out) override;
    int32_t Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                   plat::Variant* result) override;

    int16_t state() const { return state_; }
    // Tests fix the creation date through the writer.
    PdfFileWriter& writer() { return writer_; }

    int32_t PdfOpen(const plat::OleChar* path, bool overwrite);
    int32_t PdfClose();
    int32_t PdfAddPage(ScriptableObject* job, ScriptableObject* report);

  private:
    int32_t CheckIdle();
    int32_t Get506(plat::Variant* value);
    int32_t Put506(const plat::Variant& argument);
    template <size_t index>
    int32_t Get518(plat::Variant* value);
    template <size_t index>
    int32_t Put518(const plat::Variant& argument);
    int32_t PdfOpenMember(const plat::Variant* args, plat::Variant* value);
    int32_t PdfCloseMember(const plat::Variant* args, plat::Variant* value);
    int32_t PdfAddPageMember(const plat::Variant* args, plat::Variant* value);
    int32_t PdfReleaseMember(const plat::Variant* args, plat::Variant* value);

    static const PropertyRow<PdfDocumentObject> kProperties[];
    static const MethodRow<PdfDocumentObject> kMethods[];
    int32_t ReferenceDc(ScriptableObject* job, plat::DeviceContext** dc,
                        std::unique_ptr<plat::DeviceContext>& screen);

    ApplicationObject* owner_;
    const PdfReportAccess reports_;
    int32_t refs_ = 1;
    std::recursive_mutex lock_;
    // The document texts, in the order the file's information dictionary takes them.
    std::u16string creator_, title_, subject_, author_, keywords_;
    int16_t state_ = kIdle;
    std::u16string text506_;
    bool switch507_ = false, switch508_ = true, switch509_ = true, switch510_ = true,
         switch511_ = true, switch512_ = false, switch513_ = false, switch514_ = false,
         switch515_ = false, switch516_ = false;
    uint8_t mode517_ = 0;
    std::array<std::shared_ptr<const std::u16string>, 2> text518_;
    PdfFileWriter writer_;
    PdfFontTable fonts_;  // the fonts the pages of the open file name
};

// The application's factory of PDF documents: null when memory runs out (the application then
// answers -5, the -15000 of the document).
ScriptableObject* NewPdfDocument(ApplicationObject* owner);
// Puts the factory into the application's child factories.
void AddPdfDocumentServices(EngineServices& services);

}  // namespace kp
