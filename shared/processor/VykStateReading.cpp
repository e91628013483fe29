#include "VykStateReading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vyk::ui
{
namespace
{
constexpr int maxNestingDepth = 256;

bool isXmlSpace (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isXmlNameChar (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
           || c == '.';
}

// Walks an XML text the way the framework's parser reads it, refusing at the first thing outside
// the plain form a saved state takes. The text ends at its first zero.
class XmlScan
{
public:
    explicit XmlScan (const char* text) noexcept : p (reinterpret_cast<const unsigned char*> (text)) {}

    // Before the document element: white space, comments and processing instructions (the XML
    // declaration among them). False when one of them never ends.
    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    // The document element, from its start tag to the end tag that closes it.
    bool readDocumentElement() noexcept
    {
        if (p[0] != '<' || ! isXmlNameChar (p[1]))
            return false;
        switch (readStartTag())
        {
            case Tag::refused: return false;
            case Tag::closesItself: return true;
            case Tag::opens: break;
        }
        return readContent();
    }

private:
    enum class Tag { refused, opens, closesItself };

    void skipSpace() noexcept
    {
        while (isXmlSpace (*p))
            ++p;
    }

    void skipName() noexcept
    {
        while (isXmlNameChar (*p))
            ++p;
    }

    bool startsWith (const char* prefix) const noexcept
    {
        return std::strncmp (reinterpret_cast<const char*> (p), prefix, std::strlen (prefix)) == 0;
    }

    // Moves p just past the next `terminator` found from `from` on; false when there is none.
    bool skipPast (size_t from, const char* terminator) noexcept
    {
        const auto* found = std::strstr (reinterpret_cast<const char*> (p) + from, terminator);
        if (found == nullptr)
            return false;
        p = reinterpret_cast<const unsigned char*> (found) + std::strlen (terminator);
        return true;
    }

    // A character reference at p: only the five named ones and plain numeric ones, which the
    // parser reads exactly up to their ';'.
    bool skipReference() noexcept
    {
        for (const char* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            if (startsWith (named))
            {
                p += std::strlen (named);
                return true;
            }
        const bool hex = startsWith ("&#x") || startsWith ("&#X");
        if (! hex && ! startsWith ("&#"))
            return false;
        p += hex ? 3 : 2;
        int digits = 0;
        while (hex ? std::isxdigit (*p) != 0 : (*p >= '0' && *p <= '9'))
            ++p, ++digits;
        if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
            return false;
        ++p;
        return true;
    }

    // An attribute's value at p, in single or double quotes.
    bool skipQuotedValue() noexcept
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        for (++p; *p != quote;)
        {
            if (*p == 0)
                return false;
            if (*p != '&')
                ++p;
            else if (! skipReference())
                return false;
        }
        ++p;
        return true;
    }

    // A start tag at p ('<' and a name character): its attributes, each with a quoted value.
    Tag readStartTag() noexcept
    {
        ++p;
        skipName();
        for (;;)
        {
            if (++names > maxNamesPerState)
                return Tag::refused;
            skipSpace();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                return Tag::closesItself;
            }
            if (*p == '>')
            {
                ++p;
                return Tag::opens;
            }
            if (! isXmlNameChar (*p))
                return Tag::refused;
            skipName();
            skipSpace();
            if (*p++ != '=')
                return Tag::refused;
            skipSpace();
            if (! skipQuotedValue())
                return Tag::refused;
        }
    }

    // What the document element holds, up to the end tag that closes it: text, references,
    // comments, CDATA sections and elements nested no deeper than the parser can take.
    bool readContent() noexcept
    {
        int depth = 1;
        while (depth > 0)
        {
            if (*p == 0)
                return false;
            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // Inside an element the parser steps back over a processing instruction followed
                // by text and reads it again, for ever.
                return false;
            }
            else if (p[1] == '/')
            {
                if (! skipPast (2, ">"))
                    return false;
                --depth;
            }
            else if (isXmlNameChar (p[1]))
            {
                const auto tag = readStartTag();
                if (tag == Tag::refused || (tag == Tag::opens && ++depth > maxNestingDepth))
                    return false;
            }
            else
            {
                return false;
            }
        }
        return true;
    }

    const unsigned char* p;
    int names = 0; // tag and attribute names so far
};

// Whether the framework's XML parser, which recurses once per level of nesting, can safely be
// given this text. The check follows the parser's own reading of tags, attribute values, character
// references, comments, CDATA sections and processing instructions, so that nothing can hide an
// opening tag from it or swallow a closing one; anything outside that plain form (which is all a
// saved state ever contains) is refused rather than guessed at, and so is a processing
// instruction inside an element, on which the parser never finishes. `text` ends at its first zero.
bool xmlIsSafeToParse (const char* text)
{
    XmlScan scan (text);
    return scan.skipProlog() && scan.readDocumentElement();
}

// Type markers of the framework's binary form of a var.
enum : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

class BoundedReader
{
public:
    BoundedReader (const std::uint8_t* begin, const std::uint8_t* end) : pos (begin), limit (end) {}

    size_t remaining() const noexcept { return (size_t) (limit - pos); }
    bool atEnd() const noexcept { return pos == limit; }

    bool readByte (std::uint8_t& out) noexcept
    {
        if (pos == limit)
            return false;
        out = *pos++;
        return true;
    }

    // The framework's compressed integer: a byte holding the count of little-endian bytes that
    // follow (0 to 4) and the sign in its top bit.
    bool readCompressedInt (int& out) noexcept
    {
        std::uint8_t head = 0;
        if (! readByte (head))
            return false;
        const int numBytes = head & 0x7f;
        if (numBytes > 4 || (size_t) numBytes > remaining())
            return false;
        std::uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (std::uint32_t) pos[i] << (8 * i);
        pos += numBytes;
        if (magnitude > (std::uint32_t) std::numeric_limits<int>::max())
            return false;
        out = (head & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    // A count that is read before that many items: each item takes at least one byte, so a count
    // above what is left cannot be honest.
    bool readCount (int& out) noexcept
    {
        return readCompressedInt (out) && out >= 0 && (size_t) out <= remaining();
    }

    // A zero-terminated UTF-8 string that must end before the data does.
    bool readString (juce::String& out)
    {
        const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (pos, 0, remaining()));
        if (terminator == nullptr)
            return false;
        out = juce::String::fromUTF8 (reinterpret_cast<const char*> (pos), (int) (terminator - pos));
        pos = terminator + 1;
        return true;
    }

    bool readBytes (void* dest, size_t numBytes) noexcept
    {
        if (numBytes > remaining())
            return false;
        std::memcpy (dest, pos, numBytes);
        pos += numBytes;
        return true;
    }

    // Hands out the next `numBytes` as a reader of their own and skips them here.
    bool split (size_t numBytes, BoundedReader& part) noexcept
    {
        if (numBytes > remaining())
            return false;
        part = BoundedReader (pos, pos + numBytes);
        pos += numBytes;
        return true;
    }

    const std::uint8_t* position() const noexcept { return pos; }

private:
    const std::uint8_t* pos;
    const std::uint8_t* limit;
};

bool readVar (BoundedReader& in, juce::var& out, int depth);

// A tree type or property name becomes a shared identifier, which the framework finds by comparing
// decoded text. A name whose bytes are not the plain UTF-8 of its text (a sequence cut short or
// broken, an over-long form such as one of a zero) would be found for the plain name too, by every
// instance in the process, and a later save would write its stray bytes.
bool isPlainUtf8 (const juce::String& name)
{
    const auto* bytes = name.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    return juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes) && name.getNumBytesAsUTF8() == numBytes;
}

bool readPayload (BoundedReader& payload, std::uint8_t marker, juce::var& out, int depth)
{
    const auto size = payload.remaining();
    switch (marker)
    {
        case markerInt:
        {
            std::uint32_t v = 0;
            if (size != 4 || ! payload.readBytes (&v, 4))
                return false;
            out = (int) juce::ByteOrder::swapIfBigEndian (v);
            return true;
        }
        case markerInt64:
        {
            std::uint64_t v = 0;
            if (size != 8 || ! payload.readBytes (&v, 8))
                return false;
            out = (juce::int64) juce::ByteOrder::swapIfBigEndian (v);
            return true;
        }
        case markerDouble:
        {
            std::uint64_t bits = 0;
            if (size != 8 || ! payload.readBytes (&bits, 8))
                return false;
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            double v = 0.0;
            std::memcpy (&v, &bits, sizeof (v));
            out = v;
            return true;
        }
        case markerBoolTrue:
        case markerBoolFalse:
            if (size != 0)
                return false;
            out = marker == markerBoolTrue;
            return true;
        case markerString:
        {
            // The text must carry its terminating zero inside the payload, so that decoding can
            // never run past the data.
            const auto* text = reinterpret_cast<const char*> (payload.position());
            const auto* end = static_cast<const char*> (std::memchr (text, 0, size));
            if (end == nullptr)
                return false;
            out = juce::String::fromUTF8 (text, (int) (end - text));
            return true;
        }
        case markerBinary:
            out = juce::MemoryBlock (payload.position(), size);
            return true;
        case markerArray:
        {
            if (depth >= maxTreeDepth)
                return false;
            int numElements = 0;
            if (! payload.readCount (numElements))
                return false;
            juce::Array<juce::var> elements;
            for (int i = 0; i < numElements; ++i)
            {
                juce::var element;
                if (! readVar (payload, element, depth + 1))
                    return false;
                elements.add (element);
            }
            if (! payload.atEnd())
                return false;
            out = elements;
            return true;
        }
        default:
            // A kind of value this format does not know is skipped, as the framework does.
            out = juce::var();
            return true;
    }
}

bool readVar (BoundedReader& in, juce::var& out, int depth)
{
    int numBytes = 0;
    if (! in.readCompressedInt (numBytes) || numBytes < 0)
        return false;
    if (numBytes == 0)
    {
        out = juce::var();
        return true;
    }
    BoundedReader payload (nullptr, nullptr);
    std::uint8_t marker = 0;
    if (! in.split ((size_t) numBytes, payload) || ! payload.readByte (marker))
        return false;
    return readPayload (payload, marker, out, depth);
}

// `namesLeft` is what remains of the block's allowance of type and property names.
bool readTree (BoundedReader& in, juce::ValueTree& out, int depth, int& namesLeft)
{
    if (depth >= maxTreeDepth || --namesLeft < 0)
        return false;

    juce::String type;
    if (! in.readString (type) || type.isEmpty() || ! isPlainUtf8 (type))
        return false;

    juce::ValueTree tree { juce::Identifier (type) };

    int numProperties = 0;
    if (! in.readCount (numProperties) || numProperties > maxPropertiesPerTree || (namesLeft -= numProperties) < 0)
        return false;
    for (int i = 0; i < numProperties; ++i)
    {
        juce::String name;
        juce::var value;
        if (! in.readString (name) || name.isEmpty() || ! isPlainUtf8 (name) || ! readVar (in, value, depth + 1))
            return false;
        tree.setProperty (juce::Identifier (name), value, nullptr);
    }

    int numChildren = 0;
    if (! in.readCount (numChildren))
        return false;
    for (int i = 0; i < numChildren; ++i)
    {
        juce::ValueTree child;
        if (! readTree (in, child, depth + 1, namesLeft))
            return false;
        tree.appendChild (child, nullptr);
    }

    out = tree;
    return true;
}

bool isFiniteNumber (const juce::var& v)
{
    return std::isfinite ((double) v);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes <= 8 || numBytes > (size_t) std::numeric_limits<int>::max()
        || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    // Only a complete text is taken: a block cut short is not the state that was saved.
    const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared == 0 || (size_t) declared > numBytes - 8)
        return {};

    const auto xmlText = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, (int) declared);
    if (! xmlText.trimEnd().endsWithChar ('>'))
        return {};

    // A saved state never carries a document type; the parser would expand the entities one
    // declares, and entities that refer to each other recurse without end.
    if (xmlText.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    // The text exactly as the parser will see it.
    if (! xmlIsSafeToParse (xmlText.toRawUTF8()))
        return {};

    juce::XmlDocument document (xmlText);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};
    return xml;
}

juce::ValueTree readValueTreeBounded (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* begin = static_cast<const std::uint8_t*> (data);
    BoundedReader in (begin, begin + numBytes);
    juce::ValueTree tree;
    int namesLeft = maxNamesPerState;
    if (! readTree (in, tree, 0, namesLeft))
        return {};
    return tree;
}

void removeNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueId { "value" };
    if (tree.hasProperty (valueId) && ! isFiniteNumber (tree.getProperty (valueId)))
        tree.removeProperty (valueId, nullptr);

    for (auto child : tree)
        removeNonFiniteValues (child);
}
} // namespace vyk::ui
