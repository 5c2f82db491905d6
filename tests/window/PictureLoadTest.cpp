#include "Pictures.h"

#include <gtest/gtest.h>

TEST(EmbeddedPictures, AllTwentyFiveDecodeAtTheirSizesInCompactForm)
{
    const LoadedPictures pictures = loadEmbeddedPictures();
    ASSERT_TRUE(pictures) << pictures.error;
    EXPECT_EQ(QSize(223, 63), pictures.images[0].size());
    for (int i = 1; i < 25; ++i)
        EXPECT_EQ(QSize(800, 600), pictures.images[i].size()) << "picture " << i;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(QImage::Format_RGB888, pictures.images[i].format()) << "picture " << i;
    // Every frame differs from the one before it: no holder got another's file.
    for (int i = 2; i < 25; ++i)
        EXPECT_NE(pictures.images[i - 1], pictures.images[i]) << "pictures " << i - 1 << " and " << i;
}
