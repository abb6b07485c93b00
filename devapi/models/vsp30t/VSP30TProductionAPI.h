/*
 * Declares the production interface's implementation, a class whose slots forward to the VSP-30T
 * controller it is given at construction.
 */
#pragma once
#include <cstdint>

#include "devapi/include/IVSP30TProductionAPI.h"

/* A forward declaration is enough for the stored pointer. */
class CZenkRemoteController;

/* Final, so calls made through IVSP30TProductionAPI land here and nothing can override them
   further. */
class CVSP30TProductionAPI final : public IVSP30TProductionAPI {
public:
    /* The pointer is only stored, never owned, so the controller must outlive this object. */
    explicit constexpr CVSP30TProductionAPI(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetPosition252(int32_t* z) override;
    bool GetCurrentPosition(int32_t* z) override;
    bool MoveTo(int32_t z, uint16_t speed) override;
    bool PanelLedOn() override;
    bool PanelLedOff() override;
    bool GetDistanceCorrection(int32_t* ppm) override;
    bool SetDistanceCorrection(int32_t ppm) override;
    bool SetWordArray(const int16_t* values, int count) override;
    bool GetByte7FC8(int* value) override;
    bool SetByte7FC9(uint8_t value) override;
    bool SetByte7FCA(uint8_t value) override;
    bool GetShorts7FCB(int index, int16_t* threeValues) override;
    bool SetShorts7FD3(int16_t first, int16_t second) override;
    bool SetProjectionMatrix(const int32_t* values, int count) override;
    bool SetEvaluationResult(const double* values, int count) override;
    bool SetValues7FD9(const int32_t* first, const int32_t* second) override;
    bool SetBlock7FE9(int index, const void* data, int size) override;
    bool SetProjectableMaxPixel(int32_t value) override;
    bool SendCommand7FC2() override;

private:
    CZenkRemoteController* controller_;
};
