#pragma once
// Decoding a response body from the charset its page declares into GBK text: through
// the platform's stream object ("Adodb.Stream", late-bound) and, where that object is
// missing or cannot decode, through the platform's own code-page conversion.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/Com.h"
#include "text/Text.h"

namespace quelvo {

using ByteView = std::span<const std::uint8_t>;

// Drives a stream object: binary write of the bytes, then a text read in the charset.
// nullopt when any step of the object fails.
std::optional<Text> DecodeWithStream(const runtime::Dispatch& stream, ByteView body, TextView charset);

// The Windows code page of a charset name: MLang's charset table, then a table of the
// common names (case-insensitive). nullopt when neither knows it.
std::optional<unsigned> CodePageOfCharset(TextView charset);

// The code page's conversion to UTF-16 (runtime/CodePage.h) followed by the one to GBK.
std::optional<Text> DecodeWithCodePage(ByteView body, TextView charset);

// The whole decoding: a stream object of that programmatic identifier first, the
// platform's conversion when the object cannot be made or cannot decode. nullopt when
// neither works (the caller then keeps the undecoded text). COM must be initialised.
std::optional<Text> DecodeDeclaredCharset(ByteView body, TextView charset,
                                          std::u16string_view streamProgId = u"Adodb.Stream");

}  // namespace quelvo
