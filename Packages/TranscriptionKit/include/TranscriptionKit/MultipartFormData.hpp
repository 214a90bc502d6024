// A builder of multipart/form-data request bodies with a byte layout fixed by us.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo {

/// Appends text and file parts to a body and closes it. Names, file names and values are
/// written as given, without escaping. Plain value; confined to the thread that builds it.
class MultipartFormData {
public:
    explicit MultipartFormData(std::string boundary);

    const std::string &boundary() const { return m_boundary; }
    /// "multipart/form-data; boundary=" followed by the boundary.
    std::string contentType() const;

    void addField(std::string_view name, std::string_view value);
    /// `data` holds the file's bytes.
    void addFile(std::string_view name, std::string_view filename, std::string_view contentType,
                 std::string_view data);
    /// Appends the closing delimiter and returns the whole body. Call it once, after the last
    /// part: the builder keeps what it appended, so a second call closes the body twice.
    std::string finalize();

private:
    void appendDelimiter();

    std::string m_boundary;
    std::string m_body;
};

} // namespace sayvelo
