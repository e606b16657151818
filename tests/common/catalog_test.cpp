// The widget catalogue, row by row: every name, group, position, kind and size is
// transcribed here independently of the table, so that a slip in either shows.

#include "korvex/common/catalog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// The table is constant data, usable at compile time.
static_assert(WIDGET_CATALOG.size() == 563 && WIDGET_CATALOG[0].name == "GtkAboutDialog");

// Splits "A, B 3, C" into its items.
std::vector<std::string_view> items(std::string_view list) {
    // The returned views point into the list and copy nothing, so its text must outlive them; the
    // lists here are string literals, which do. An empty list gives no items.
    std::vector<std::string_view> out;
    while (!list.empty()) {
        // A comma alone does not separate: the blank after it belongs to the separator, so that no
        // item begins with one.
        const auto comma = list.find(", ");
        // For the last item comma is npos, and substr(0, npos) takes whatever is left.
        out.push_back(list.substr(0, comma));
        // The last item needs its own branch: npos + 2 wraps round to 1, and the loop would go on
        // with the rest of the last name instead of ending.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 2);
    }
    return out;
}

// One group's rows as the table should hold them, in table order. The test reads the names from
// front to back and counts a position along, so the order inside the text is itself checked.
struct GroupList {
    std::string_view group;
    // Zero-based positions of the group's first and last row, both included: "Gtk" with 0 and 101
    // has 102 rows.
    std::size_t first;
    std::size_t last;
    std::string_view names;  // for "Gtk" and "T" each name is followed by its kind
};

// The groups stand in table order without gaps: 102 + 250 + 66 + 37 + 90 + 18 = 563 rows.
// Neighbouring string literals are joined into one list, so a line that another one continues has
// to end in a comma and a blank; without them two names would run together into one item. A new
// widget goes in at its table position and moves the last of its own group and both positions of
// the groups after it.
constexpr std::array<GroupList, 6> GROUPS = {{
        {"Gtk", 0, 101,
         "GtkAboutDialog 0, GtkAccelLabel 3, GtkActionBar 7, GtkAppChooserButton 5, GtkAppChooserDialog 0, "
         "GtkAppChooserWidget 5, GtkApplicationWindow 0, GtkAspectFrame 1, GtkAssistant 0, GtkBox 1, "
         "GtkButton 2, GtkButtonBox 1, GtkCalendar 3, GtkCellView 3, GtkCenterBox 1, GtkCheckButton 2, "
         "GtkCheckMenuItem 7, GtkColorButton 2, GtkColorChooserDialog 0, GtkColorChooserWidget 5, "
         "GtkColorDialogButton 2, GtkColumnView 6, GtkComboBox 4, GtkComboBoxText 4, GtkDialog 0, "
         "GtkDrawingArea 3, GtkDropDown 4, GtkEditableLabel 4, GtkEntry 4, GtkEntryCompletion 4, "
         "GtkEventBox 8, GtkExpander 1, GtkFileChooserButton 2, GtkFileChooserDialog 0, "
         "GtkFileChooserWidget 5, GtkFixed 1, GtkFlowBox 1, GtkFontButton 2, GtkFontChooserDialog 0, "
         "GtkFontChooserWidget 5, GtkFrame 1, GtkGLArea 3, GtkGrid 1, GtkGridView 6, GtkHeaderBar 7, "
         "GtkIconView 6, GtkImage 3, GtkInfoBar 3, GtkInscription 3, GtkInvisible 3, GtkLabel 3, GtkLayout 1, "
         "GtkLevelBar 3, GtkLinkButton 2, GtkListBox 6, GtkListView 6, GtkLockButton 2, GtkMediaControls 3, "
         "GtkMenu 7, GtkMenuBar 7, GtkMenuButton 7, GtkMenuItem 7, GtkMessageDialog 0, GtkModelButton 2, "
         "GtkNotebook 1, GtkOverlay 1, GtkPaned 1, GtkPasswordEntry 4, GtkPicture 3, GtkPlacesSidebar 5, "
         "GtkPopover 7, GtkPrintUnixDialog 0, GtkProgressBar 3, GtkRadioButton 2, GtkRadioMenuItem 7, "
         "GtkRevealer 1, GtkScale 4, GtkScaleButton 4, GtkScrollbar 1, GtkScrolledWindow 1, GtkSearchBar 4, "
         "GtkSearchEntry 4, GtkSeparator 1, GtkSeparatorMenuItem 7, GtkShortcutsWindow 0, GtkSpinButton 4, "
         "GtkSpinner 3, GtkStack 1, GtkStackSidebar 1, GtkStackSwitcher 1, GtkStatusbar 3, GtkSwitch 2, "
         "GtkTextView 4, GtkToggleButton 2, GtkToggleToolButton 2, GtkToolButton 2, GtkToolbar 7, "
         "GtkTreeView 6, GtkVideo 3, GtkViewport 1, GtkVolumeButton 2, GtkWindow 0"},
        {"Ind", 102, 351,
         "IndADX, IndADXR, IndALMA, IndAPO, IndATR, IndAcceleratorOscillator, "
         "IndAccumulationDistributionLine, IndAccumulativeSwingIndex, IndAdaptiveCyberCycle, IndAdaptiveRSI, "
         "IndAlligatorJaw, IndAlligatorLips, IndAlligatorTeeth, IndAnchoredVWAP, IndAroonDown, "
         "IndAroonOscillator, IndAroonUp, IndAutocorrelation, IndAwesomeOscillator, IndBalanceOfPower, "
         "IndBearPower, IndBollingerBands, IndBollingerBandwidth, IndBollingerPercentB, IndBullPower, IndCCI, "
         "IndCamarillaPivotPoints, IndCenterOfGravity, IndChaikinMoneyFlow, IndChaikinOscillator, "
         "IndChaikinVolatility, IndChandeForecastOscillator, IndChandeKrollStop, IndChandeMomentumOscillator, "
         "IndChandelierExit, IndChandelierExitLong, IndChandelierExitShort, IndChikouSpan, "
         "IndChoppinessIndex, IndCloseVolatility, IndConnorsRSI, IndCoppockCurve, IndCorrelation, "
         "IndCorrelationCoefficient, IndCovariance, IndCumulativeVolumeDelta, IndCutlerRSI, IndCyberCycle, "
         "IndDEMA, IndDPO, IndDSS, IndDX, IndDeMarker, IndDecycler, IndDemandIndex, "
         "IndDetrendedPriceOscillator, IndDisparityIndex, IndDominantCycle, IndDominantCyclePeriod, "
         "IndDonchianChannels, IndDonchianLower, IndDonchianMiddle, IndDonchianUpper, IndDoubleStochastic, "
         "IndDynamicMomentumIndex, IndEMA, IndEaseOfMovement, IndEfficiencyRatio, IndEhlersDecycler, "
         "IndEhlersSmoothedRSI, IndEhlersSuperSmoother, IndEhlersTrendline, IndElderForceIndex, "
         "IndElderImpulse, IndElderRayBear, IndElderRayBull, IndElderSafeZone, IndErgodicOscillator, "
         "IndEvenBetterSineWave, IndFAMA, IndFRAMA, IndFibonacciPivotPoints, IndFisherTransform, "
         "IndFractalDimension, IndFractalDimensionIndex, IndFractalDown, IndFractalUp, IndGannHiLoActivator, "
         "IndGannSwingOscillator, IndGarmanKlassVolatility, IndGatorOscillator, IndGaussianMA, "
         "IndGopalakrishnanRangeIndex, IndGuppyMMA, IndHMA, IndHalfTrend, IndHighLowRange, "
         "IndHistoricalVolatility, IndHurstExponent, IndInertia, IndIntradayIntensityIndex, "
         "IndIntradayMomentumIndex, IndInverseFisherTransform, IndJurikMovingAverage, IndJurikVelocity, "
         "IndKAMA, IndKDJ, IndKST, IndKairi, IndKeltnerBandwidth, IndKeltnerChannels, IndKijunSen, "
         "IndKlingerVolumeOscillator, IndKurtosis, IndLSMA, IndLaguerreFilter, IndLaguerreRSI, IndLinReg, "
         "IndLinRegAngle, IndLinRegIntercept, IndLinRegSlope, IndLinearRegressionForecast, "
         "IndLinearRegressionIntercept, IndLinearRegressionOscillator, IndLinearRegressionSlope, IndMACD, "
         "IndMACDHistogram, IndMACDofRSI, IndMAEnvelopeLower, IndMAEnvelopeUpper, IndMAMA, IndMassIndex, "
         "IndMcGinley, IndMedianMA, IndMedianPrice, IndMinusDI, IndMomentum, IndMoneyFlowIndex, "
         "IndMoneyFlowVolume, IndMovingAverageRibbon, IndNATR, IndNegativeVolumeIndex, IndNormalizedROC, "
         "IndOBV, IndPPO, IndPSAR, IndParkinsonVolatility, IndPercentRank, IndPercentageVolumeOscillator, "
         "IndPercentileRank, IndPivotPoint, IndPlusDI, IndPositiveVolumeIndex, IndPrettyGoodOscillator, "
         "IndPriceMomentumOscillator, IndQStick, IndRMA, IndROC, IndROCR, IndRSI, IndRSX, IndRSquared, "
         "IndRWIHigh, IndRWILow, IndRainbowOscillator, IndRangeExpansionIndex, IndReflex, "
         "IndRegressionChannel, IndRelativeMomentumIndex, IndRelativeVigorIndex, IndRelativeVolatilityIndex, "
         "IndRelativeVolume, IndRogersSatchellVolatility, IndRoofingFilter, IndSMA, IndSMI, IndSMMA, "
         "IndSSLChannel, IndSchaffTrendCycle, IndSenkouSpanA, IndSenkouSpanB, IndShannonEntropy, IndSineWMA, "
         "IndSineWave, IndSkewness, IndSmoothedROC, IndSpearmanRank, IndSpecialK, IndStandardError, "
         "IndStandardPivotPoints, IndStdDev, IndStochRSI, IndStochasticFast, IndStochasticFull, "
         "IndStochasticPop, IndStochasticSlow, IndSuperSmoother, IndSupertrend, IndSwenlinTradingOscillator, "
         "IndSwingIndex, IndT3, IndTDSequential, IndTEMA, IndTRIMA, IndTRIX, IndTSF, IndTSI, IndTSMA, "
         "IndTTMSqueeze, IndTenkanSen, IndTrendFlex, IndTrendIntensityIndex, IndTrueRange, "
         "IndTwiggsMoneyFlow, IndTypicalPrice, IndUTBot, IndUlcerIndex, IndUltimateOscillator, "
         "IndUpDownRatio, IndUpDownVolumeRatio, IndVHF, IndVIDYA, IndVWAP, IndVWAPBands, IndVWEMA, IndVWMA, "
         "IndVariance, IndVolatilityRatio, IndVolatilityStop, IndVolumeAverage, IndVolumeDelta, "
         "IndVolumeOscillator, IndVolumePriceTrend, IndVolumeRateOfChange, IndVolumeWeightedMovingAverage, "
         "IndVolumeZoneOscillator, IndVortex, IndWMA, IndWaveTrend, IndWeightedClose, "
         "IndWilderVolatilitySystem, IndWildersMA, IndWilliamsAccumulationDistribution, IndWilliamsR, "
         "IndWoodiePivotPoints, IndYangZhangVolatility, IndZLEMA, IndZScore, IndZeroLagMACD, IndZigZag"},
        {"Inst", 352, 417,
         "InstAnalogGauge, InstBarMeter, InstBeacon, InstBezel, InstCircuitBreaker, InstControlPanel, "
         "InstDigitalReadout, InstEmergencyStop, InstFlowMeter, InstHorizontalTankLevel, InstKeySwitch, "
         "InstLampTestButton, InstLedBlue, InstLedDigits1, InstLedDigits2, InstLedDigits3, InstLedDigits4, "
         "InstLedDigits5, InstLedDigits6, InstLedGreen, InstLedRed, InstLevelColumnGauge, "
         "InstLevelTransmitter, InstManometer, InstNameplate, InstNeedleEdgewise, InstNeedleKnifeEdge, "
         "InstNeedleTapered, InstNeedleVu, InstOpenChannelLevel, InstPanelLampAmber, InstPanelLampBlue, "
         "InstPanelLampGreen, InstPanelLampRed, InstPanelLampWhite, InstPanelPlate, InstPressureGauge, "
         "InstPushButton, InstPushButtonLatching, InstRgbStatusLed, InstRockerSwitch, InstRockerSwitchDouble, "
         "InstRockerSwitchIlluminated, InstRotarySelector, InstSeg14Display1, InstSeg14Display2, "
         "InstSeg14Display3, InstSeg14Display4, InstSeg14Display5, InstSeg14Display6, InstSeg16Display1, "
         "InstSeg16Display2, InstSeg16Display3, InstSeg16Display4, InstSeg16Display5, InstSeg16Display6, "
         "InstSightGlassLevel, InstSlideSwitch, InstSphericalTankLevel, InstStackLight, InstTankLevelAlarms, "
         "InstTemperatureGauge, InstToggleSwitch, InstToggleSwitchIlluminated, InstVerticalTankLevel, "
         "InstVuMeter"},
        {"Stock", 418, 454,
         "StockAccumulationDistribution, StockAreaChart, StockArrow, StockBaselineChart, StockBrush, "
         "StockCandlestickChart, StockCorrelationView, StockEllipse, StockFibExtension, StockFibRetracement, "
         "StockHeikinAshi, StockHollowCandles, StockHorizontalLine, StockIndexedComparison, StockLineChart, "
         "StockMeasureTool, StockMoneyFlowChart, StockMultiSymbolChart, StockOBVChart, StockOHLCBarChart, "
         "StockOverlayChart, StockParallelChannel, StockPitchfork, StockPriceLabel, StockRatioChart, "
         "StockRectangle, StockRelativePerformance, StockRenko, StockSectorComparison, StockSpreadChart, "
         "StockTextAnnotation, StockTrendline, StockVWAP, StockVerticalLine, StockVolumeBars, "
         "StockVolumeCandles, StockVolumeProfile"},
        {"T", 455, 544,
         "TActionList 7, TApplicationProperties 8, TArrow 3, TBevel 3, TBitBtn 2, TButton 2, TButtonPanel 2, "
         "TCalcEdit 4, TCalculatorDialog 0, TCalendar 3, TCalendarDialog 0, TCheckBox 2, TCheckComboBox 2, "
         "TCheckGroup 6, TCheckListBox 6, TColorBox 5, TColorButton 5, TColorDialog 0, TColorListBox 5, "
         "TComboBox 4, TComboBoxEx 4, TControlBar 1, TCoolBar 1, TDateEdit 4, TDateTimePicker 3, "
         "TDirectoryEdit 4, TDrawGrid 6, TEdit 4, TEditButton 4, TFileListBox 5, TFileNameEdit 4, "
         "TFilterComboBox 4, TFindDialog 0, TFloatSpinEdit 4, TFlowPanel 1, TFontDialog 0, TForm 0, TFrame 1, "
         "TGroupBox 1, THeaderControl 6, TImage 3, TImageList 3, TLabel 3, TLabeledEdit 4, TListBox 6, "
         "TListView 6, TMainMenu 7, TMaskEdit 4, TMemo 4, TNotebook 1, TOpenDialog 0, TOpenPictureDialog 0, "
         "TPageControl 1, TPageSetupDialog 0, TPaintBox 3, TPairSplitter 1, TPanel 1, TPopupMenu 7, "
         "TPopupNotifier 7, TPrintDialog 0, TPrinterSetupDialog 0, TProgressBar 3, TRadioButton 2, "
         "TRadioGroup 6, TReplaceDialog 0, TSaveDialog 0, TSavePictureDialog 0, TScrollBar 1, TScrollBox 1, "
         "TSelectDirectoryDialog 0, TShape 3, TShellListView 6, TShellTreeView 6, TSpeedButton 2, "
         "TSpinEdit 4, TSplitter 1, TStaticText 3, TStatusBar 3, TStringGrid 6, TTabControl 1, TTaskDialog 0, "
         "TTimeEdit 3, TTimer 3, TToggleBox 2, TToolBar 7, TTrackBar 3, TTrayIcon 3, TTreeView 6, TUpDown 2, "
         "TValueListEditor 4"},
        {"K", 545, 562,
         "KArcGauge, KCoreGrid, KDebugTransport, KDonutGauge, KGraph, KHistoryGraph, KLoadBadge, "
         "KMonitorButton, KMonitorGrid, KNetGraph, KProcessList, KSpreadsheet, KStackBar, KSysBox, "
         "KTachometer, KTempHistory, KUsageBar, KVerticalBar"},
}};

// One counter runs through the lists and the table in step, so a name missing on either side
// shifts the comparisons after it. The first mismatch reported is therefore the one to look at.
TEST(Catalog, EveryRecordMatchesItsGroupList) {
    // These groups have one kind for all their rows. A group missing from this map must carry a
    // kind behind each name in its list, as "Gtk" and "T" do.
    const std::map<std::string_view, std::uint64_t> fixed_kind = {{"Ind", 9}, {"Inst", 10}, {"Stock", 9}, {"K", 8}};
    std::size_t position = 0;
    for (const auto& g : GROUPS) {
        SCOPED_TRACE(std::string(g.group));
        // Stops the test if the group does not begin where the one before it ended, since its
        // names would then be held against the wrong rows.
        ASSERT_EQ(g.first, position);
        for (const auto item : items(g.names)) {
            SCOPED_TRACE(std::string(item));
            // The check comes before the access: with more names listed than rows, the test ends
            // here instead of reading past the table.
            ASSERT_LT(position, WIDGET_CATALOG.size());
            const auto& r = WIDGET_CATALOG[position];
            std::string_view name = item;
            std::uint64_t kind = 0;
            // For a group with a fixed kind the whole item is the name. Otherwise the item is cut
            // at its blank, so "GtkAccelLabel 3" gives the name "GtkAccelLabel" and kind 3.
            if (const auto it = fixed_kind.find(g.group); it != fixed_kind.end()) {
                kind = it->second;
            } else {
                const auto blank = item.find(' ');
                // Without a blank, npos + 1 would wrap to 0 below and the whole item would be read
                // as digits.
                ASSERT_NE(blank, std::string_view::npos);
                name = item.substr(0, blank);
                const auto digits = item.substr(blank + 1);
                // from_chars takes a pair of pointers and so needs no closing zero, which a view
                // into the middle of the list does not have. An ec equal to errc{} means that a
                // number was read.
                ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), kind).ec, std::errc{});
            }
            EXPECT_EQ(r.name, name);
            EXPECT_EQ(r.group, g.group);
            // The index stored in the record has to equal its place in the table; the lookup test
            // later holds widget_index against it.
            EXPECT_EQ(r.index, position);
            EXPECT_EQ(r.kind, kind);
            ++position;
        }
        // The last position is included, hence the + 1: after the 102 names of "Gtk" the counter
        // is 102, which is also where "Ind" begins.
        EXPECT_EQ(position, g.last + 1);
    }
    // This finds rows that the table holds after the last listed one, which the loop above does
    // not look at.
    EXPECT_EQ(position, WIDGET_COUNT);
}

// The counts come from the table without the group lists, so a kind changed by mistake in both
// still shows. Two rows that trade kinds leave the counts as they are; the row-by-row test finds
// those.
TEST(Catalog, KindDistributionOfTheMixedGroups) {
    struct Case {
        std::string_view group;
        // Element k is the number of rows of kind k, for kinds 0 to 8.
        std::array<int, 9> rows_per_kind;
    };
    // The counts add up to the sizes of the groups, 102 for "Gtk" and 90 for "T", so adding or
    // dropping a widget there changes an element here too.
    static constexpr std::array<Case, 2> CASES = {{
        {"Gtk", {12, 21, 15, 17, 13, 6, 6, 11, 1}},
        {"T", {16, 13, 9, 16, 15, 4, 11, 5, 1}},
    }};
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.group));
        std::array<int, 9> counted{};
        for (const auto& r : WIDGET_CATALOG) {
            if (r.group == c.group) {
                // Guards the index below: the array has nine elements, and a kind of 9 would write
                // past its end.
                ASSERT_LE(r.kind, 8U) << r.name;
                ++counted[r.kind];
            }
        }
        EXPECT_EQ(counted, c.rows_per_kind);
    }
    // The kind-8 rows outside "K" are these two.
    for (const auto name : {"GtkEventBox", "TApplicationProperties"}) {
        const auto* r = find_widget(name);
        // An ASSERT, because the next line reads through the pointer.
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->kind, 8U) << name;
    }
}

// The widgets that share one default size. Those with the common size of 200 x 90 are not listed.
struct SizeList {
    std::uint16_t width;
    std::uint16_t height;
    // Written down beside the names so that a name lost from the text, or two run together by a
    // missing separator, shows as a wrong length.
    std::size_t count;
    std::string_view names;
};

// The entries go from the most widgets to the fewest: 50 + 34 + 21 + 14 + 6 + 3, then six sizes
// with two widgets and eleven with one, 151 names together. A widget whose size changes moves to
// another entry, and the counts of both entries change with it.
constexpr std::array<SizeList, 23> SIZES = {{
        {150, 36, 50,
         "GtkAppChooserButton, GtkButton, GtkButtonBox, GtkCheckButton, GtkCheckMenuItem, GtkColorButton, "
         "GtkFileChooserButton, GtkFontButton, GtkLinkButton, GtkLockButton, GtkMenuButton, GtkModelButton, "
         "GtkRadioButton, GtkRadioMenuItem, GtkScaleButton, GtkSpinButton, GtkSpinner, GtkSwitch, "
         "GtkToggleButton, GtkToggleToolButton, GtkToolButton, GtkVolumeButton, IndUpDownRatio, "
         "IndUpDownVolumeRatio, InstKeySwitch, InstLampTestButton, InstPushButton, InstPushButtonLatching, "
         "InstRockerSwitch, InstRockerSwitchDouble, InstRockerSwitchIlluminated, InstSlideSwitch, "
         "InstToggleSwitch, InstToggleSwitchIlluminated, TButton, TButtonPanel, TCheckBox, TCheckComboBox, "
         "TCheckGroup, TCheckListBox, TColorButton, TEditButton, TFloatSpinEdit, TRadioButton, TRadioGroup, "
         "TSpeedButton, TSpinEdit, TToggleBox, TUpDown, KMonitorButton"},
        {180, 30, 34,
         "GtkAccelLabel, GtkComboBox, GtkComboBoxText, GtkEditableLabel, GtkEntry, GtkEntryCompletion, "
         "GtkLabel, GtkLevelBar, GtkPasswordEntry, GtkProgressBar, GtkScale, GtkScrollbar, GtkSearchBar, "
         "GtkSearchEntry, GtkSeparator, GtkSeparatorMenuItem, GtkStatusbar, StockPriceLabel, TCalcEdit, "
         "TComboBox, TComboBoxEx, TDateEdit, TDirectoryEdit, TEdit, TFileNameEdit, TFilterComboBox, TLabel, "
         "TLabeledEdit, TMaskEdit, TProgressBar, TScrollBar, TStatusBar, TTimeEdit, TValueListEditor"},
        {260, 180, 21,
         "GtkColumnView, GtkGrid, GtkGridView, GtkListView, GtkNotebook, GtkStack, GtkStackSidebar, "
         "GtkStackSwitcher, GtkTextView, InstStackLight, TDrawGrid, TMemo, TNotebook, TPageControl, "
         "TShellListView, TShellTreeView, TTabControl, TTreeView, KCoreGrid, KMonitorGrid, KStackBar"},
        {300, 220, 14,
         "GtkAppChooserDialog, GtkApplicationWindow, GtkColorDialogButton, GtkDialog, GtkMessageDialog, "
         "GtkScrolledWindow, GtkWindow, IndFisherTransform, IndInverseFisherTransform, TCalculatorDialog, "
         "TForm, TOpenDialog, TPrinterSetupDialog, TSaveDialog"},
        {320, 200, 6,
         "GtkTreeView, TListView, KGraph, KHistoryGraph, KNetGraph, KSpreadsheet"},
        {340, 260, 3,
         "GtkColorChooserWidget, GtkFileChooserWidget, GtkFontChooserWidget"},
        {260, 200, 2,
         "GtkCalendar, TCalendar"},
        {320, 280, 2,
         "GtkAssistant, TCalendarDialog"},
        {320, 300, 2,
         "GtkShortcutsWindow, TPrintDialog"},
        {340, 240, 2,
         "GtkColorChooserDialog, GtkFontChooserDialog"},
        {360, 260, 2,
         "TReplaceDialog, TSelectDirectoryDialog"},
        {480, 240, 2,
         "TOpenPictureDialog, TSavePictureDialog"},
        {320, 240, 1,
         "GtkAppChooserWidget"},
        {320, 400, 1,
         "TPageSetupDialog"},
        {320, 420, 1,
         "TFontDialog"},
        {340, 280, 1,
         "TTaskDialog"},
        {360, 200, 1,
         "TStringGrid"},
        {360, 240, 1,
         "GtkFileChooserDialog"},
        {360, 300, 1,
         "GtkPrintUnixDialog"},
        {380, 260, 1,
         "TFindDialog"},
        {520, 260, 1,
         "GtkAboutDialog"},
        {520, 300, 1,
         "TColorDialog"},
        {560, 48, 1,
         "KDebugTransport"},
}};

TEST(Catalog, DefaultSizes) {
    // Turns the size lists round into a map from name to size, so that the table can be walked
    // once and each row looked up.
    std::map<std::string_view, std::pair<std::uint16_t, std::uint16_t>> listed;
    for (const auto& s : SIZES) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const auto names = items(s.names);
        EXPECT_EQ(names.size(), s.count);
        for (const auto name : names) {
            // For a name already present emplace keeps the first entry and answers false, so a
            // widget listed under two sizes fails here.
            EXPECT_TRUE(listed.emplace(name, std::pair{s.width, s.height}).second) << name << " listed twice";
        }
    }
    ASSERT_EQ(listed.size(), 151U);
    std::size_t default_sized = 0;
    for (const auto& r : WIDGET_CATALOG) {
        const auto it = listed.find(r.name);
        // An unlisted row has to be exactly 200 x 90, so a special size that is missing from the
        // lists fails just as a wrong one does.
        const auto expected = it == listed.end() ? std::pair<std::uint16_t, std::uint16_t>{200, 90} : it->second;
        EXPECT_EQ(std::pair(r.width, r.height), expected) << r.name;
        if (it == listed.end()) ++default_sized;
    }
    // 563 rows less the 151 listed. A misspelt name in the lists would match no row, and the count
    // would rise to 413.
    EXPECT_EQ(default_sized, 412U);

    // max_element gives the first of equal maxima, but neither search meets a tie: the next widest
    // size is 520 and the next tallest 400.
    const auto widest = std::max_element(WIDGET_CATALOG.begin(), WIDGET_CATALOG.end(),
                                         [](const auto& a, const auto& b) { return a.width < b.width; });
    const auto tallest = std::max_element(WIDGET_CATALOG.begin(), WIDGET_CATALOG.end(),
                                          [](const auto& a, const auto& b) { return a.height < b.height; });
    EXPECT_EQ(widest->name, "KDebugTransport");
    EXPECT_EQ(std::pair(widest->width, widest->height), (std::pair<std::uint16_t, std::uint16_t>{560, 48}));
    EXPECT_EQ(tallest->name, "TFontDialog");
    EXPECT_EQ(std::pair(tallest->width, tallest->height), (std::pair<std::uint16_t, std::uint16_t>{320, 420}));
}

TEST(Catalog, LookupsMatchExactlyOrNotAtAll) {
    // Marks the cases that must find nothing; no row can have this position.
    constexpr std::size_t NONE = SIZE_MAX;
    struct Case {
        std::string_view name;
        std::size_t position;
    };
    // The hits include the first and the last row. Most misses are near ones to "GtkButton": other
    // case, a blank at either end, one letter too few, or a closing zero. That last one needs the
    // explicit length 10: made from the literal alone, the view would stop at the zero, equal
    // "GtkButton" and be found.
    static constexpr std::array<Case, 13> CASES = {{
        {"GtkAboutDialog", 0},
        {"KVerticalBar", 562},
        {"IndT3", 302},
        {"IndTSF", 307},
        {"GtkButton", 10},
        {"gtkbutton", NONE},
        {"GTKBUTTON", NONE},
        {"GtkButton ", NONE},
        {" GtkButton", NONE},
        {"GtkButto", NONE},
        {"", NONE},
        {"Ind", NONE},
        {std::string_view("GtkButton\0", 10), NONE},
    }};
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.name));
        const auto* r = find_widget(c.name);
        const auto i = widget_index(c.name);
        if (c.position == NONE) {
            EXPECT_EQ(r, nullptr);
            EXPECT_FALSE(i.has_value());
        } else {
            // This compares addresses: find_widget has to return the record inside the table, not
            // another one with equal contents.
            EXPECT_EQ(r, &WIDGET_CATALOG[c.position]);
            // An empty optional is unequal to a number, so a name that is not found fails here
            // without a separate check.
            EXPECT_EQ(i, c.position);
        }
    }
    const auto* about = find_widget("GtkAboutDialog");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->group, "Gtk");
    EXPECT_EQ(about->kind, 0U);
    EXPECT_EQ(std::pair(about->width, about->height), (std::pair<std::uint16_t, std::uint16_t>{520, 260}));

    // Every name leads back to its own record, including those that prefix a later one (IndADX, IndADXR).
    for (const auto& r : WIDGET_CATALOG) {
        // Comparing addresses also shows that the names are unique: if two rows shared a name, the
        // lookup could lead back to only one of them, and the other would fail here.
        EXPECT_EQ(find_widget(r.name), &r) << r.name;
        EXPECT_EQ(widget_index(r.name), r.index) << r.name;
    }
}

}  // namespace
}  // namespace korvex
