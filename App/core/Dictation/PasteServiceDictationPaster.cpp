// The dictation pipeline's paste over the paste service.
#include "Dictation/DictationPaster.hpp"

#include <TextInjectionKit/PasteService.hpp>

namespace sayvelo {

void PasteServiceDictationPaster::paste(const std::string &text) { m_service.paste(text); }

void PasteServiceDictationPaster::stage(const std::string &text) { m_service.stage(text); }

} // namespace sayvelo
