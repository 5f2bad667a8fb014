/* Layout of a gauge module: three sections, each starting on its own page.
     .text  code                                                   read, execute
     .data  the export table, read-only data, the records and
            other writable data                                    read, write
     .rsrc  the resources, then the base relocations               read, write (as ld marks .rsrc)
   Every section is padded to the 512-byte file alignment, so fewer sections make a smaller file;
   code stays apart from data so that nothing is both writable and executable. The base
   relocations come last because ld computes them before it places what follows them. ld points
   the data directory only at sections named .edata, .rsrc and .reloc, so each table is marked by
   symbols here and finish_module points the directory at it. Nothing is imported: the import
   section is left out. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  /* First, so that these win over the patterns below: linker directives, the import section
     (empty: nothing is imported) and the compiler's identification string. */
  /DISCARD/ :
  {
    *(.drectve) *(.note.GNU-stack) *(.idata*) *(.rdata$zzz) *(.comment)
  }
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    /* ld writes the export table's own addresses as if the table began its section. */
    __export_table_start = .;
    *(.edata)
    __export_table_end = .;
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
    *(.data) *(.data2) *(SORT(.data$*)) *(.data.*)
    *(.bss) *(.bss.*) *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    __resources_start = .;
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
    __resources_end = .;
    . = ALIGN(4);
    __relocations_start = .;
    *(.reloc)
    __relocations_end = .;
  }
}
