// The view at a device pixel ratio of 2 (this program runs with Qt's scale
// factor at 2): unscaled is one picture pixel a device pixel, a zoom's block
// a whole number of device pixels, and a drag or a point of the area is
// taken to device pixels.

#include "Gallery.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(HiDpiView, unscaled_is_a_device_pixel_a_pixel_and_each_zoom_a_whole_number_of_device_pixels)
{
    Gallery viewer;
    const std::vector<QRgb> colours{qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200),
                                    qRgb(200, 200, 0), qRgb(0, 200, 200), qRgb(200, 0, 200)};
    viewer.Folders.Write("six.bmp", EncodeBmp(MakeRgba(3, 2, [&](int x, int y) { return Pixel(colours[y * 3 + x]); })));
    viewer.Folders.Write("wide.bmp", SolidBmp(1000, 600, qRgb(0, 0, 200)));
    TForm1& form = viewer.Open();
    ASSERT_EQ(form.Image1->Widget()->devicePixelRatioF(), 2.0);
    while (form.Edit1->Text() != "six.bmp" && form.SpeedButton2->Enabled())
        form.SpeedButton2->Click();
    while (form.Edit1->Text() != "six.bmp" && form.SpeedButton1->Enabled())
        form.SpeedButton1->Click();
    ASSERT_EQ(form.Edit1->Text(), "six.bmp");

    // The area is 808 x 512 device pixels.
    for (const int zoom : {1, 2, 3, 4}) {
        if (zoom > 1)
            form.Image1->ZoomBy(1);
        const QImage screen = Grab(*form.Image1);
        ASSERT_EQ(screen.size(), QSize(808, 512));
        const QPoint origin(CenteredOrigin(808, 3 * zoom), CenteredOrigin(512, 2 * zoom));
        EXPECT_EQ(PictureBounds(screen), QRect(origin, QSize(3 * zoom, 2 * zoom))) << zoom;
        for (int i = 0; i < 6; ++i) {
            const QPoint block = origin + QPoint(i % 3, i / 3) * zoom;
            EXPECT_EQ(screen.pixel(block), colours[std::size_t(i)]) << zoom;
            EXPECT_EQ(screen.pixel(block + QPoint(zoom - 1, zoom - 1)), colours[std::size_t(i)]) << zoom;
        }
    }
    // A point of the area is the device pixel under its middle: at 4x the
    // picture stands at device (398, 252), so (200, 126) covers device
    // pixels 400..401 and 252..253, inside pixel (0, 0); (203, 128) is in (2, 1).
    EXPECT_EQ(form.Image1->PixelAt(200, 126), (TPoint{0, 0}));
    EXPECT_EQ(form.Image1->PixelAt(203, 128), (TPoint{2, 1}));
    EXPECT_EQ(form.Image1->PixelAt(198, 126), std::nullopt);

    // Fitted, 1000 x 600 takes the area's 808 device pixels across.
    form.Image1->ResetView();
    form.Image1->SetFitting(true);
    while (form.Edit1->Text() != "wide.bmp" && form.SpeedButton2->Enabled())
        form.SpeedButton2->Click();
    while (form.Edit1->Text() != "wide.bmp" && form.SpeedButton1->Enabled())
        form.SpeedButton1->Click();
    EXPECT_EQ(PictureBounds(Grab(*form.Image1)), QRect(0, 13, 808, 485));
    EXPECT_EQ(form.Edit1->HintNote(), "shown at 80 %");

    // Unscaled it is larger than the area (at rest at (-96, -44)); a pan of
    // 10 moves it 20 device pixels. The point (0, 100) is device (1, 201).
    form.Image1->SetFitting(false);
    EXPECT_EQ(form.Image1->PixelAt(0, 100), (TPoint{96 + 1, 44 + 201}));
    form.Image1->PanBy(1000, 0);
    EXPECT_EQ(form.Image1->PixelAt(0, 100), (TPoint{1, 245}));
    form.Image1->PanBy(-10, 0);
    EXPECT_EQ(form.Image1->PixelAt(0, 100), (TPoint{21, 245}));
    EXPECT_TRUE(viewer.App.Failures.empty());
}
