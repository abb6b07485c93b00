/*
 * Simulates what the virtual camera's sheet looks like: a printed checker, lit by whatever each
 * recording projector last showed, in 8-bit grey. RecordingProjector keeps a grey, flipped copy of
 * each shown image before handing the image to the base output, and drops that copy on blank. The
 * rig's constructor fixes the sheet size, the origin and one projector-to-sheet homography per
 * quad. Sheet and TargetToProjector rely on those values, and Sheet reflects the latest Show
 * calls.
 */
#include "tests/lumetra/pipeline/PipelineRig.h"

#include <opencv2/imgproc.hpp>

namespace pipelinetest {

void RecordingProjector::Show(const cv::Mat& image, const CProjectionParam& param) {
    cv::Mat grey = image;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    // The clone gives the kept picture its own data, so later changes to the caller's image do not
    // alter it.
    m_shown = FlipForProjector(grey, m_bReverseRows, m_bReverseColumns).clone();
    CFlippableEnabledDispPjCtrl::Show(image, param);
}

void RecordingProjector::ShowBlank(const CProjectionParam* param) {
    m_shown.release();
    CFlippableEnabledDispPjCtrl::ShowBlank(param);
}

PipelineRig::PipelineRig(const RigGeometry& geometry, halvik::Clock& clock) : m_geometry(geometry) {
    const int p = geometry.pitch;
    const int squaresX = geometry.crossX + 1;
    // Default example: crossX 11 and crossY 7 with one projector give 12 x 8 squares, so the sheet
    // is 14·128 x 10·128 = 1792 x 1280 pixels.
    const int squaresY = geometry.projectors * (geometry.crossY - 1) + 2;
    // Target (0, 0) sits one paper square plus one printed square in from the sheet's corner.
    m_origin = cv::Point2d(2 * p, 2 * p);
    m_sheetSize = cv::Size((squaresX + 2) * p, (squaresY + 2) * p);
    m_albedo = cv::Mat(m_sheetSize, CV_32F, cv::Scalar(1.0));
    // The square right and below target (0, 0) is light, as the program's own checker,
    // unless the geometry asks for the other parity.
    const int darkParity = geometry.firstSquareLight ? 1 : 0;
    // Square (a, b) starts at sheet ((a+1)p, (b+1)p), so the square right of and below the origin
    // is (1, 1). Its even parity stays light when darkParity is 1.
    for (int b = 0; b < squaresY; ++b)
        for (int a = 0; a < squaresX; ++a)
            if ((a + b) % 2 == darkParity)
                m_albedo(cv::Rect((a + 1) * p, (b + 1) * p, p, p)).setTo(0.25);

    const cv::Size2d display(geometry.display.width, geometry.display.height);
    for (const auto& quad : geometry.quads) {
        std::vector<cv::Point2d> onSheet;
        for (const cv::Point2d& corner : quad)
            onSheet.push_back(corner + m_origin);
        m_projectorToSheet.push_back(calibtest::HomographyFromQuad(display, onSheet));
        m_projectors.push_back(std::make_shared<RecordingProjector>(clock, geometry.display));
    }
    m_model.frameSize = {1920, 1080};
    m_model.sheetToCamera = calibtest::HomographyFromQuad(cv::Size2d(m_sheetSize), geometry.cameraQuad);
    m_model.lens = calibtest::CameraModel::Lens(1700, 960, 540, 0, 0);
    m_model.blurSigma = 0.7;
    m_model.noiseSigma = 1.5;
    m_model.gain = 200.0 / 255.0;
    m_model.offset = 12;
}

cv::Mat PipelineRig::Sheet() const {
    cv::Mat light = cv::Mat::zeros(m_sheetSize, CV_32F);
    for (size_t i = 0; i < m_projectors.size(); ++i) {
        // Pixel-centre convention on both sides: shift by half a pixel around the mapping.
        const cv::Matx33d shift(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), unshift(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
        cv::Mat shown, warped;
        m_projectors[i]->Displayed().convertTo(shown, CV_32F);
        cv::warpPerspective(shown, warped, cv::Mat(unshift * m_projectorToSheet[i] * shift), m_sheetSize,
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        // Overlapping projectors give the brighter value, not the sum.
        light = cv::max(light, warped);
    }
    if (m_geometry.projectorLight != 1 || m_geometry.roomLight != 0)
        light = light * m_geometry.projectorLight + m_geometry.roomLight;
    cv::Mat sheet;
    cv::multiply(light, m_albedo, light);
    // The conversion saturates, so light above 255 clips.
    light.convertTo(sheet, CV_8U);
    return sheet;
}

cv::Point2d PipelineRig::TargetToProjector(cv::Point2d target, int projector) const {
    // The target point is moved to sheet coordinates, then mapped back through the inverse
    // homography.
    const cv::Vec3d p = m_projectorToSheet.at(size_t(projector)).inv() *
                        cv::Vec3d(target.x + m_origin.x, target.y + m_origin.y, 1.0);
    return {p[0] / p[2], p[1] / p[2]};
}

}  // namespace pipelinetest
