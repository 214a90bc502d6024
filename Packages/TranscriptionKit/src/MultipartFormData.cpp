// The multipart/form-data layout, byte for byte.
#include "TranscriptionKit/MultipartFormData.hpp"

namespace sayvelo {
namespace {
// Builds a multipart/form-data body in one growing string: each part adds a delimiter line, its
// headers, an empty line and its content, and finalize() ends the body. The delimiters use the
// same boundary that contentType() announces, which is how a receiver finds the parts.
constexpr std::string_view kLineBreak = "\r\n";
} // namespace

MultipartFormData::MultipartFormData(std::string boundary) : m_boundary(std::move(boundary)) {}

std::string MultipartFormData::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

void MultipartFormData::appendDelimiter()
{
    m_body.append("--").append(m_boundary).append(kLineBreak);
}

void MultipartFormData::addField(std::string_view name, std::string_view value)
{
    appendDelimiter();
    m_body.append("Content-Disposition: form-data; name=\"").append(name).append("\"");
    m_body.append(kLineBreak).append(kLineBreak);
    m_body.append(value).append(kLineBreak);
}

void MultipartFormData::addFile(std::string_view name, std::string_view filename,
                                std::string_view contentType, std::string_view data)
{
    appendDelimiter();
    m_body.append("Content-Disposition: form-data; name=\"").append(name);
    m_body.append("\"; filename=\"").append(filename).append("\"").append(kLineBreak);
    m_body.append("Content-Type: ").append(contentType).append(kLineBreak).append(kLineBreak);
    m_body.append(data).append(kLineBreak);
}

std::string MultipartFormData::finalize()
{
    // The two hyphens after the boundary mark the end of the body: boundary "x" gives "--x--".
    // They go into the stored body, so add the parts first and call this once.
    m_body.append("--").append(m_boundary).append("--").append(kLineBreak);
    return m_body;
}

} // namespace sayvelo
