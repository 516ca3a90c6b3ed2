/*
 * Passes colour adjustments on to a GDI+ image attributes object and answers whether GDI+ accepted
 * them. Create makes the object that the other methods work on. GDI+ keeps the adjustments
 * separately for each adjust type, so clearing one takes the same type that set it. A Set method
 * and its Clear partner call the same GDI+ function, with the enable flag TRUE or FALSE.
 */
#include "gfx/GpImageAttributes.h"

#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace {
// The number is cast without a range check, so judging an unknown type is left to GDI+ and shows
// up as a false result.
gdip::ColorAdjustType T(int type) { return static_cast<gdip::ColorAdjustType>(type); }
}  // namespace

bool GpImageAttributes::Create() { return ResetWith(&GdipCreateImageAttributes); }

GpImageAttributes GpImageAttributes::Clone() const {
  return CloneWith<GpImageAttributes>(&GdipCloneImageAttributes);
}

bool GpImageAttributes::SetToIdentity(int type) { return Ok(GdipSetImageAttributesToIdentity(GetHandle(), T(type))); }
bool GpImageAttributes::Reset(int type) { return Ok(GdipResetImageAttributes(GetHandle(), T(type))); }
bool GpImageAttributes::SetThreshold(float threshold, int type) {
  return Ok(GdipSetImageAttributesThreshold(GetHandle(), T(type), TRUE, threshold));
}
bool GpImageAttributes::ClearThreshold(int type) {
  // With the flag FALSE the threshold is ignored, so the 0 is only a filler and does not set a
  // threshold of 0.
  return Ok(GdipSetImageAttributesThreshold(GetHandle(), T(type), FALSE, 0));
}
bool GpImageAttributes::SetNoOp(int type) { return Ok(GdipSetImageAttributesNoOp(GetHandle(), T(type), TRUE)); }
bool GpImageAttributes::ClearNoOp(int type) { return Ok(GdipSetImageAttributesNoOp(GetHandle(), T(type), FALSE)); }
bool GpImageAttributes::SetGamma(float gamma, int type) {
  return Ok(GdipSetImageAttributesGamma(GetHandle(), T(type), TRUE, gamma));
}
bool GpImageAttributes::ClearGamma(int type) { return Ok(GdipSetImageAttributesGamma(GetHandle(), T(type), FALSE, 0)); }
bool GpImageAttributes::SetColorKey(Argb low, Argb high, int type) {
  // The two colours are the bounds of a range: a pixel becomes transparent when each of its
  // components lies between those of low and high.
  return Ok(GdipSetImageAttributesColorKeys(GetHandle(), T(type), TRUE, low, high));
}
bool GpImageAttributes::ClearColorKey(int type) {
  return Ok(GdipSetImageAttributesColorKeys(GetHandle(), T(type), FALSE, 0, 0));
}
bool GpImageAttributes::SetOutputChannel(int channelFlags, int type) {
  return Ok(GdipSetImageAttributesOutputChannel(GetHandle(), T(type), TRUE,
                                                static_cast<gdip::ColorChannelFlags>(channelFlags)));
}
bool GpImageAttributes::ClearOutputChannel(int type) {
  // The call needs some channel value even when switching off; the one given here has no effect.
  return Ok(GdipSetImageAttributesOutputChannel(GetHandle(), T(type), FALSE, gdip::ColorChannelFlagsC));
}
bool GpImageAttributes::SetOutputChannelColorProfile(WideView fileName, int type) {
  std::wstring n = WideZ(fileName);
  return Ok(GdipSetImageAttributesOutputChannelColorProfile(GetHandle(), T(type), TRUE, n.c_str()));
}
bool GpImageAttributes::SetOutputChannelColorProfile(TextView fileName, int type) {
  std::u16string w = AnsiToWide(fileName);
  return SetOutputChannelColorProfile(WideView(w), type);
}
bool GpImageAttributes::ClearOutputChannelColorProfile(int type) {
  return Ok(GdipSetImageAttributesOutputChannelColorProfile(GetHandle(), T(type), FALSE, nullptr));
}
bool GpImageAttributes::SetRemapTable(const std::vector<GpColorMapEntry>& map, int type) {
  std::vector<gdip::ColorMap> n(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    n[i].oldColor = gdip::Color(map[i].oldColor);
    n[i].newColor = gdip::Color(map[i].newColor);
  }
  // An empty map is passed as a null pointer with a count of 0, and the result is whatever GDI+
  // answers to that.
  return Ok(GdipSetImageAttributesRemapTable(GetHandle(), T(type), TRUE, static_cast<UINT>(n.size()),
                                             n.empty() ? nullptr : n.data()));
}
bool GpImageAttributes::ClearRemapTable(int type) {
  return Ok(GdipSetImageAttributesRemapTable(GetHandle(), T(type), FALSE, 0, nullptr));
}
bool GpImageAttributes::SetWrapMode(int wrapMode, Argb color) {
  // The wrap mode belongs to the whole object, so there is no adjust type here. color matters only
  // for the clamp mode, where it fills the area outside the image.
  return Ok(GdipSetImageAttributesWrapMode(GetHandle(), static_cast<gdip::WrapMode>(wrapMode), color, FALSE));
}

bool GpImageAttributes::GetAdjustedPalette(GpPalette& palette, int type) const {
  const size_t count = palette.entries.size();
  // ColorPalette already contains one entry, so only count - 1 more are added: 256 entries take 12
  // + 255 * 4 = 1032 bytes. An empty palette still gets the full structure, and the test keeps
  // count - 1 from wrapping.
  std::vector<std::uint8_t> block(sizeof(gdip::ColorPalette) + (count ? count - 1 : 0) * sizeof(gdip::ARGB));
  auto* p = reinterpret_cast<gdip::ColorPalette*>(block.data());
  p->Flags = palette.flags;
  p->Count = static_cast<UINT>(count);
  for (size_t i = 0; i < count; ++i) p->Entries[i] = palette.entries[i];
  if (!Ok(GdipGetImageAttributesAdjustedPalette(GetHandle(), p, T(type)))) return false;
  // The colours are adjusted in the block and copied back only on success, so a failure leaves
  // palette unchanged. Its flags are not updated.
  for (size_t i = 0; i < count; ++i) palette.entries[i] = p->Entries[i];
  return true;
}

bool GpImageAttributes::SetColorMatrix(const GpColorMatrixValues& color, const GpColorMatrixValues* grey, int flags,
                                       int type) {
  gdip::ColorMatrix c, g;
  // The values are copied as one flat run, row by row with five to a row: value 7 lands in
  // m[1][2]. The source must not hold more than the matrix's 25 elements.
  std::copy(color.begin(), color.end(), &c.m[0][0]);
  if (grey) std::copy(grey->begin(), grey->end(), &g.m[0][0]);
  // Without a grey matrix g is never filled, so a null pointer has to go in its place.
  return Ok(GdipSetImageAttributesColorMatrix(GetHandle(), T(type), TRUE, &c, grey ? &g : nullptr,
                                              static_cast<gdip::ColorMatrixFlags>(flags)));
}

bool GpImageAttributes::SetColorMatrixFromObjects(const MatrixSource& color, const MatrixSource* grey, int flags,
                                                  int type) {
  // Both start as zeros, so an element that FillColorMatrix does not write is 0 and not an
  // undefined value.
  GpColorMatrixValues c{}, g{};
  color.FillColorMatrix(c);
  if (grey) grey->FillColorMatrix(g);
  return SetColorMatrix(c, grey ? &g : nullptr, flags, type);
}

bool GpImageAttributes::ClearColorMatrix(int type) {
  return Ok(GdipSetImageAttributesColorMatrix(GetHandle(), T(type), FALSE, nullptr, nullptr,
                                              gdip::ColorMatrixFlagsDefault));
}

}  // namespace quelvo
