/*
 * Refuses by throwing, for readers that do not override ReadFileValues.
 */
#include "PictureDecoder.h"

#include "Exceptions.h"

void PictureDecoder::ReadFileValues(FileValueSink&)
{
    throw Exception("this reader does not deliver the values its file holds");
}
