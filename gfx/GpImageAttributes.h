/*
 * Declares a wrapper that owns a GDI+ image-attributes object and sets, mostly per colour-adjust
 * type, how colours change when an image is drawn. The native object sits in cell 0 of a holder
 * that copies share, so a setting made through one copy also holds for the others. A new wrapper
 * is empty, so Create comes before the setters.
 */
#pragma once
// How images are drawn: colour matrices, keys, gamma, thresholds, remapping, wrapping.
// The colour-adjust type defaults to 0 (default adjustment) everywhere.
#include <array>

#include "gfx/GpObject.h"

namespace quelvo {

using GpColorMatrixValues = std::array<float, 25>;

struct GpPalette {
  unsigned flags = 0;
  std::vector<Argb> entries;
};

class GpImageAttributes
    : public GpDeletedBy<gdip::GpImageAttributes, &gdip::DllExports::GdipDisposeImageAttributes> {
 public:
  bool Create();
  GpImageAttributes Clone() const;
  bool SetToIdentity(int type = 0);
  bool Reset(int type = 0);
  bool SetThreshold(float threshold, int type = 0);
  bool ClearThreshold(int type = 0);
  bool SetNoOp(int type = 0);
  bool ClearNoOp(int type = 0);
  bool SetGamma(float gamma, int type = 0);
  bool ClearGamma(int type = 0);
  bool SetColorKey(Argb low, Argb high, int type = 0);
  bool ClearColorKey(int type = 0);
  bool SetOutputChannel(int channelFlags, int type = 0);
  bool ClearOutputChannel(int type = 0);
  bool SetOutputChannelColorProfile(TextView fileName, int type = 0);
  bool SetOutputChannelColorProfile(WideView fileName, int type = 0);
  bool ClearOutputChannelColorProfile(int type = 0);
  bool SetRemapTable(const std::vector<GpColorMapEntry>& map, int type = 0);
  bool ClearRemapTable(int type = 0);
  // No colour-adjust type is taken here because GDI+ keeps one wrap setting for the whole object.
  bool SetWrapMode(int wrapMode, Argb color = 0);
  bool GetAdjustedPalette(GpPalette& palette, int type = 0) const;
  bool SetColorMatrix(const GpColorMatrixValues& color, const GpColorMatrixValues* grey = nullptr, int flags = 0,
                      int type = 0);
  // Any object that can fill the 25 values of a colour matrix.
  struct MatrixSource {
    virtual ~MatrixSource() = default;
    // The array stands for five rows of five values, so an identity matrix has ones at indices 0,
    // 6, 12, 18 and 24 and zeros elsewhere.
    virtual void FillColorMatrix(GpColorMatrixValues& values) const = 0;
  };
  bool SetColorMatrixFromObjects(const MatrixSource& color, const MatrixSource* grey = nullptr, int flags = 0,
                                 int type = 0);
  bool ClearColorMatrix(int type = 0);
};

}  // namespace quelvo
