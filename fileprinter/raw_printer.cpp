#include "fileprinter/raw_printer.h"

#include "spooler/spooler.h"

namespace fileprinter {

namespace sp = platform::spooler;

namespace {

std::vector<PrinterChoice> list(const platform::Root& root) {
    std::vector<PrinterChoice> out;
    for (const sp::PrinterInfo& p : sp::enum_printers(root)) out.push_back({p.name, p.port});
    return out;
}

void* open(const platform::Root& root, std::string_view name) { return sp::open_printer(root, name); }

uint32_t start_doc(void* printer, std::string_view doc_name, std::string_view output, std::string_view datatype) {
    return sp::start_doc_printer(static_cast<sp::Printer*>(printer), 1,
                                 sp::DocInfo1{std::string(doc_name), std::string(output), std::string(datatype)});
}

bool write(void* printer, const void* data, uint32_t size, uint32_t* written) {
    return sp::write_printer(static_cast<sp::Printer*>(printer), data, size, written);
}

bool end_doc(void* printer) { return sp::end_doc_printer(static_cast<sp::Printer*>(printer)); }
bool abort(void* printer) { return sp::abort_printer(static_cast<sp::Printer*>(printer)); }
bool close(void* printer) { return sp::close_printer(static_cast<sp::Printer*>(printer)); }

constexpr RawPrinterCalls calls{list, open, start_doc, write, end_doc, abort, close};

}  // namespace

const RawPrinterCalls& spooler_calls() { return calls; }

}  // namespace fileprinter
