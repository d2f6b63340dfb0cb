# Maven metadata for the jars, laid out as Debian's Java libraries lay theirs (maven-repo-helper):
#   /usr/share/maven-repo/<group path>/<artifact>/<version>/<artifact>-<version>.pom and .jar
#   /usr/share/maven-repo/<group path>/<artifact>/debian/<artifact>-debian.pom and .jar
# each .jar a relative link to the jar in /usr/share/java, so that Maven finds them with Debian's
# repository as its local one (mvn -s /etc/maven/settings-debian.xml, or --offline with
# -Dmaven.repo.local=/usr/share/maven-repo). Beside them, for an IDE, the jar's sources
# (<artifact>-<version>-sources.jar) and its Javadoc (-javadoc.jar), each with its link in debian/.
# The artifactId is the jar's name, the version the project's (project() in the top
# CMakeLists.txt); the groupId is set here, once.
set(NEMBREL_MAVEN_GROUP_ID org.nembrel CACHE INTERNAL "The groupId of the project's jars")
set(NEMBREL_MAVEN_POM_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/pom.xml.in)
# Built on request (the package build's build-indep step does), as the Javadoc is.
add_custom_target(maven_javadoc_jars)

# nembrel_maven_artifact(JAR_TARGET COMPONENT PACKAGE NAME DESCRIPTION SOURCE_ROOT JAVADOC_TARGET JAVADOC_DIR)
# PACKAGE: the Debian package that holds the jar (the poms' debian.package).
# The sources jar holds the .java files of the jar's sources (the target's NEMBREL_JAVA_SOURCES)
# under their packages' folders; the Javadoc jar what JAVADOC_TARGET writes into JAVADOC_DIR.
function(nembrel_maven_artifact jar_target component package name description source_root javadoc_target javadoc_dir)
  get_target_property(jar_file ${jar_target} JAR_FILE)
  get_filename_component(jar_name ${jar_file} NAME)
  string(REGEX REPLACE "-${PROJECT_VERSION}\\.jar$" "" artifact "${jar_name}")
  if(artifact STREQUAL jar_name)
    message(FATAL_ERROR "${jar_target}: the jar ${jar_name} is not named <artifact>-${PROJECT_VERSION}.jar")
  endif()
  string(REPLACE "." "/" group_path ${NEMBREL_MAVEN_GROUP_ID})
  set(repo ${CMAKE_INSTALL_DATADIR}/maven-repo/${group_path}/${artifact})
  set(maven_group ${NEMBREL_MAVEN_GROUP_ID})
  set(maven_artifact ${artifact})
  set(maven_package ${package})
  set(maven_name ${name})
  set(maven_description ${description})
  set(versioned ${CMAKE_CURRENT_BINARY_DIR}/maven-repo/${artifact}/${PROJECT_VERSION})

  # The sources, each in its package's folder, as javac and an IDE look for them.
  get_target_property(sources ${jar_target} NEMBREL_JAVA_SOURCES)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/maven-sources/${artifact})
  set(copies)
  foreach(source IN LISTS sources)
    # A generated source (the test kit's class, filled from the table of models) comes by its
    # absolute path.
    if(IS_ABSOLUTE ${source})
      set(source_file ${source})
    else()
      set(source_file ${source_root}/${source})
    endif()
    file(STRINGS ${source_file} package_line REGEX "^package [A-Za-z0-9_.]+ *;" LIMIT_COUNT 1)
    if(NOT package_line MATCHES "^package ([A-Za-z0-9_.]+)")
      message(FATAL_ERROR "${source_file}: no package declaration")
    endif()
    string(REPLACE "." "/" package_path ${CMAKE_MATCH_1})
    get_filename_component(file_name ${source} NAME)
    add_custom_command(OUTPUT ${stage}/${package_path}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy ${source_file} ${stage}/${package_path}/${file_name}
      DEPENDS ${source_file} VERBATIM)
    list(APPEND copies ${stage}/${package_path}/${file_name})
  endforeach()
  set(sources_jar ${versioned}/${artifact}-${PROJECT_VERSION}-sources.jar)
  add_custom_command(OUTPUT ${sources_jar}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${sources_jar}
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${sources_jar} -C ${stage} .
    DEPENDS ${copies} VERBATIM)
  add_custom_target(${jar_target}_sources ALL DEPENDS ${sources_jar})

  set(javadoc_jar ${versioned}/${artifact}-${PROJECT_VERSION}-javadoc.jar)
  add_custom_command(OUTPUT ${javadoc_jar}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${javadoc_jar}
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${javadoc_jar} -C ${javadoc_dir} .
    DEPENDS ${javadoc_target} VERBATIM)
  add_custom_target(${jar_target}_javadoc DEPENDS ${javadoc_jar})
  add_dependencies(maven_javadoc_jars ${jar_target}_javadoc)

  foreach(maven_version ${PROJECT_VERSION} debian)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/maven-repo/${artifact}/${maven_version})
    configure_file(${NEMBREL_MAVEN_POM_TEMPLATE} ${dir}/${artifact}-${maven_version}.pom @ONLY)
    # The link as it lies in the package: from the version's folder to /usr/share/java.
    file(RELATIVE_PATH to_java /${repo}/${maven_version} /${CMAKE_INSTALL_DATADIR}/java)
    file(CREATE_LINK ${to_java}/${jar_name} ${dir}/${artifact}-${maven_version}.jar SYMBOLIC)
    install(FILES ${dir}/${artifact}-${maven_version}.pom ${dir}/${artifact}-${maven_version}.jar
      DESTINATION ${repo}/${maven_version} COMPONENT ${component})
    if(NOT maven_version STREQUAL PROJECT_VERSION)
      foreach(classifier sources javadoc)
        file(CREATE_LINK ../${PROJECT_VERSION}/${artifact}-${PROJECT_VERSION}-${classifier}.jar
          ${dir}/${artifact}-${maven_version}-${classifier}.jar SYMBOLIC)
      endforeach()
    endif()
    # The Javadoc jar only where it was built (a build without the Javadoc installs none).
    install(FILES ${dir}/${artifact}-${maven_version}-sources.jar
      DESTINATION ${repo}/${maven_version} COMPONENT ${component})
    install(FILES ${dir}/${artifact}-${maven_version}-javadoc.jar
      DESTINATION ${repo}/${maven_version} COMPONENT ${component} OPTIONAL)
  endforeach()
endfunction()
