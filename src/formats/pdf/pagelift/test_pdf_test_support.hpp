/*
 * Builds PDF files in memory from a short description. make_pdf puts the fonts in one resource
 * dictionary, gives it to each page, then has QPDFWriter serialise the document, encrypted on
 * request. The file comes back as raw bytes in a string.
 */
#pragma once

// Small PDF files for the extractor's tests, written by the object reader's own writer.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/pdf/pagelift/internal/qpdf.hpp"
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace quorvel::pagelift::test_pdf {

struct Encryption {
  int revision = 4;  // 4 (AES-128) or 6 (AES-256)
  // An empty user password lets a reader open the file without asking for one.
  std::string user;
  std::string owner = "owner";
};

struct PdfSpec {
  std::vector<std::string> pages;                // content streams
  std::map<std::string, std::string> fonts;      // resource name -> font dictionary in PDF syntax
  std::string media_box = "[0 0 612 792]";
  std::optional<Encryption> encryption;
  bool compress = false;
};

inline std::string make_pdf(const PdfSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  for (const auto& [name, dictionary] : spec.fonts) {
    // Names come without the slash: F1 becomes the key /F1, which a content stream selects with
    // /F1 12 Tf.
    fonts.replaceKey("/" + name, pdf.makeIndirectObject(QPDFObjectHandle::parse(dictionary)));
  }
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFPageDocumentHelper helper(pdf);
  for (const std::string& content : spec.pages) {
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + spec.media_box + " >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page.replaceKey("/Resources", resources);
    // The false appends after the pages already there, which keeps the order of spec.pages.
    helper.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // Fixes the file identifier, which would otherwise differ from run to run.
  writer.setStaticID(true);
  writer.setCompressStreams(spec.compress);
  if (spec.encryption) {
    const Encryption& e = *spec.encryption;
    // Any revision but 6 takes the R4 branch, where the last argument turns AES on.
    if (e.revision == 6) {
      writer.setR6EncryptionParameters(e.user.c_str(), e.owner.c_str(), true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
    } else {
      writer.setR4EncryptionParametersInsecure(e.user.c_str(), e.owner.c_str(), true, true, true, true, true,
                                               true, qpdf_r3p_full, true, true);
    }
  }
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // The size is passed because the bytes may hold zeros, at which a C string would end.
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline const char* helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

}  // namespace quorvel::pagelift::test_pdf
