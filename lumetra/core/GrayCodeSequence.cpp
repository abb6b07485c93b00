/*
 * Builds the projector's Gray-code sequence: an all-lit/all-dark pair, then for U and for V eight
 * bit pairs and, when phase shift is captured, shifted copies of the finest plane, each pair shown
 * plain and inverted. Init must run before CreatePatterns and with the same parameters, because
 * Init decides how many phase pairs exist and CreatePatterns only fills the pairs already there.
 * Sets flattens the pairs in the same order that Init numbered their files. With a 1366 x 768 area
 * that gives 2 + 2 * (19 + 13) = 66 patterns, so file "NN.bmp" belongs to pattern index NN.
 */
#include "lumetra/core/GrayCodeSequence.h"

#include <cstdio>

namespace {

// Two digits at least, so pattern 5 gives "05.bmp" and 65 gives "65.bmp".
std::string PatternFileName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.bmp", index);
    return name;
}

// The vector is cleared first, so a repeated Init replaces the old pairs. On a failing Init it
// stops with the pairs made so far still in place, and counter has already moved past their names.
bool InitPairs(std::vector<std::unique_ptr<CGrayCodePair>>& pairs, int count, int direction, int& counter) {
    pairs.clear();
    for (int i = 0; i < count; ++i) {
        pairs.push_back(std::make_unique<CGrayCodePair>());
        if (!pairs.back()->Init(direction, counter))
            return false;
    }
    return true;
}

// The description is taken by value, so switching inverted here does not change the caller's copy;
// the positive picture is always made before the inverted one.
bool CreatePairPatterns(CGrayCodePair& pair, const CProjectionParam& projection, CGrayCodePatternDesc desc) {
    desc.inverted = false;
    if (!pair.m_positive.CreatePattern(projection, desc))
        return false;
    desc.inverted = true;
    return pair.m_inverted.CreatePattern(projection, desc);
}

// The positive set goes in before the inverted one, which keeps pattern 2k positive and 2k + 1
// inverted.
void AppendSets(GrayCodeSets& sets, const CGrayCodePair& pair) {
    sets.push_back(const_cast<CGrayCodePjCapturedImageArray*>(&pair.m_positive));
    sets.push_back(const_cast<CGrayCodePjCapturedImageArray*>(&pair.m_inverted));
}

// An index outside the flattened list fails instead of showing anything.
bool ProjectSet(const GrayCodeSets& sets, IPjCtrl& projector, const CProjectionParam& projection, int index) {
    if (index < 0 || index >= int(sets.size()))
        return false;
    return sets[size_t(index)]->ProjectPattern(projector, projection);
}

}  // namespace

// Positive takes counter and inverted takes counter + 1, in the same order that Sets lists them.
bool CGrayCodePair::Init(int direction, int& counter) {
    m_direction = direction;
    if (!m_positive.Resize(1, PatternFileName(counter++)))
        return false;
    return m_inverted.Resize(1, PatternFileName(counter++));
}

bool CGrayCodePairArray::Init(const CGrayCodeParam& param, int direction, int& counter) {
    m_phases.clear();  // a set made again without phase shift keeps none of the old ones
    if (!InitPairs(m_bits, 8, direction, counter))
        return false;
    if (!param.CaptPhaseShift)
        return true;
    // The phase-pair count follows the area side along the stripes' direction. Width 1366 gives a
    // stripe width of (1366 + 255) >> 8 = 6 and so 11 pairs; height 768 gives 3 and so 5 pairs.
    const int size = direction == GRAYCODE_U ? param.ImageSize.width : param.ImageSize.height;
    return InitPairs(m_phases, GrayCodePhaseShiftCount(size), direction, counter);
}

bool CGrayCodePairArray::CreatePatterns(const CProjectionParam& projection, const CGrayCodeParam& param,
                                        int direction) {
    for (size_t i = 0; i < m_bits.size(); ++i)
        if (!CreatePairPatterns(*m_bits[i], projection, {&param, direction, false, int(i), 0}))
            return false;
    for (size_t j = 0; j < m_phases.size(); ++j)
        if (!CreatePairPatterns(*m_phases[j], projection, {&param, direction, false, 7, int(j) + 1}))
            return false;
    return true;
}

CGrayCodePair* CGrayCodePairArray::Pair(int index) const {
    if (index < 0)
        return nullptr;
    if (index < int(m_bits.size()))
        return m_bits[size_t(index)].get();
    index -= int(m_bits.size());
    // Past the bit pairs the index counts into the phase pairs, so with 8 bit pairs index 8 is the
    // first phase pair.
    return index < int(m_phases.size()) ? m_phases[size_t(index)].get() : nullptr;
}

GrayCodeSets CGrayCodePairArray::Sets() const {
    GrayCodeSets sets;
    for (int i = 0; i < PairCount(); ++i)
        AppendSets(sets, *Pair(i));
    return sets;
}

bool CGrayCodePairArray::ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection, int a) {
    return ProjectSet(Sets(), projector, projection, a);
}

bool CGrayCodePairArray::CreateImages(cv::Size frameSize, int bitsPerPixel) {
    for (auto* set : Sets())
        if (!set->CreateImagesByBitCount(frameSize, bitsPerPixel))
            return false;
    return true;
}

void CGrayCodePairArray::ReleaseImages() {
    for (auto* set : Sets())
        set->ReleaseImages();
}

bool CGrayCodePairArray::MergeExposures(const std::vector<CCaptureParam>& settings,
                                        const std::vector<std::string>& folders) {
    for (int i = 0; i < PairCount(); ++i)
        if (!MergeExposureImages(*Pair(i), settings, folders))
            return false;
    return true;
}

bool CUVGrayCodePairArray::Init(const CGrayCodeParam& param) {
    // One counter runs through all three Inits, so the file names continue across the pair, U and
    // V. The short-circuit leaves the later sets untouched if an earlier one fails.
    int counter = 0;
    return m_pair.Init(GRAYCODE_U, counter) && m_u.Init(param, GRAYCODE_U, counter) &&
           m_v.Init(param, GRAYCODE_V, counter);
}

bool CUVGrayCodePairArray::CreatePatterns(const CProjectionParam& projection, const CGrayCodeParam& param) {
    // Bit -1 asks for a uniform picture, so the plain member of the pair is all lit and the
    // inverted one all dark.
    return CreatePairPatterns(m_pair, projection, {&param, GRAYCODE_U, false, -1, -1}) &&
           m_u.CreatePatterns(projection, param, GRAYCODE_U) && m_v.CreatePatterns(projection, param, GRAYCODE_V);
}

GrayCodeSets CUVGrayCodePairArray::Sets() const {
    GrayCodeSets sets;
    AppendSets(sets, m_pair);
    for (auto* set : m_u.Sets())
        sets.push_back(set);
    for (auto* set : m_v.Sets())
        sets.push_back(set);
    return sets;
}

bool CUVGrayCodePairArray::ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection, int index) {
    // Negative indexes name no pattern (they must not fall onto pattern 0).
    return ProjectSet(Sets(), projector, projection, index);
}
