// Wraps PNG images into one Windows icon file: node make_ico.mjs OUT.ico A.png B.png …
// Each image is stored as PNG inside the icon, which Windows reads since Vista,
// so no image library is needed to build the Windows program.
import { readFileSync, writeFileSync } from 'node:fs';

const [output, ...inputs] = process.argv.slice(2);
if (!output || inputs.length === 0) {
  console.error('usage: node make_ico.mjs OUT.ico IMAGE.png…');
  process.exit(2);
}
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const images = inputs.map((file) => {
  const data = readFileSync(file);
  if (!data.subarray(0, 8).equals(PNG_SIGNATURE) || data.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error(`${file} is not a PNG image`);
  }
  const width = data.readUInt32BE(16);
  const height = data.readUInt32BE(20);
  if (width > 256 || height > 256) throw new Error(`${file} is larger than 256 pixels`);
  return { data, width, height };
});
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0); // reserved
header.writeUInt16LE(1, 2); // 1 = icon
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((image, i) => {
  const entry = 6 + 16 * i;
  // A size of 256 is written as 0: the field is one byte.
  header.writeUInt8(image.width % 256, entry);
  header.writeUInt8(image.height % 256, entry + 1);
  header.writeUInt8(0, entry + 2); // no palette
  header.writeUInt8(0, entry + 3);
  header.writeUInt16LE(1, entry + 4); // colour planes
  header.writeUInt16LE(32, entry + 6); // bits per pixel
  header.writeUInt32LE(image.data.length, entry + 8);
  header.writeUInt32LE(offset, entry + 12);
  offset += image.data.length;
});
writeFileSync(output, Buffer.concat([header, ...images.map((image) => image.data)]));
